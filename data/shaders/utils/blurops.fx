// The blur passes of the post effects, each a quad given in clip space (its z
// minus a depth, mapped into 0..1 as depth / (1 + depth)):
// - VSBlur5xG/PSBlur5xG to VSBlur11xG/PSBlur11xG: one direction of a separable
//   Gaussian, the taps texel_offset.xy apart (in texture units) around the
//   quad's coordinate; the weights sum to 1, so the picture keeps its total.
// - VSDown4xG/PSDown4xG: a quarter-size picture, each pixel the mean of the
//   4 x 4 source pixels under it through four bilinear taps one source texel
//   (TexSize.zw, TexSize being the source's size) around the block's centre.
// - VSCompositeBlur/PSCompositeBlur: the source's colour with alpha Color.a,
//   blended over the destination by source alpha.
// @register TexSize ps c0
// @register texel_offset ps c1
// @register Color ps c2
// @register TexIn ps s0
// @register TexHDRConfig ps s1
#ifdef D3D_VS
out vec2 v_uv;
void quad()
{
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
void VSBlur5xG() { quad(); }
void VSBlur7xG() { quad(); }
void VSBlur9xG() { quad(); }
void VSBlur11xG() { quad(); }
void VSDown4xG() { quad(); }
void VSCompositeBlur() { quad(); }
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;

// 2r + 1 taps, sigma (r + 1) / 2.
vec4 gaussian(int r)
{
    float sigma = float(r + 1) * 0.5;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int k = -r; k <= r; ++k) {
        float w = exp(-float(k * k) / (2.0 * sigma * sigma));
        sum += w * texture(d3d_s0, v_uv + float(k) * PC(1).xy);
        total += w;
    }
    return sum / total;
}
void PSBlur5xG() { d3d_COLOR0 = gaussian(2); }
void PSBlur7xG() { d3d_COLOR0 = gaussian(3); }
void PSBlur9xG() { d3d_COLOR0 = gaussian(4); }
void PSBlur11xG() { d3d_COLOR0 = gaussian(5); }

void PSDown4xG()
{
    vec2 d = PC(0).zw;
    d3d_COLOR0 = 0.25 * (texture(d3d_s0, v_uv + vec2(-d.x, -d.y)) + texture(d3d_s0, v_uv + vec2(d.x, -d.y)) +
                         texture(d3d_s0, v_uv + vec2(-d.x, d.y)) + texture(d3d_s0, v_uv + vec2(d.x, d.y)));
}

void PSCompositeBlur()
{
    d3d_COLOR0 = vec4(texture(d3d_s0, v_uv).rgb, PC(2).a);
}
#endif
