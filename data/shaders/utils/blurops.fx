// Blur operations. The tap passes sum 5, 7, 9 or 11 linear samples of TexIn
// spaced by texel_offset.xy around the pixel, with Gaussian weights (sigma a
// quarter of the taps) that sum to 1. The 4x downsample averages the 4 x 4
// source texels under a pixel (four linear samples one texel from its centre;
// TexSize.zw is a source texel). The composite copies TexIn with alpha Color.a.
// @register TexSize ps c0
// @register texel_offset ps c1
// @register Color ps c2
// @register TexIn ps s0
// @register TexHDRConfig ps s1
#ifdef D3D_VS
out vec2 v_uv;
void passThrough()
{
    // The quad's z is minus its depth, mapped into the 0..1 depth range.
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
void VSBlur5xG() { passThrough(); }
void VSBlur7xG() { passThrough(); }
void VSBlur9xG() { passThrough(); }
void VSBlur11xG() { passThrough(); }
void VSDown4xG() { passThrough(); }
void VSCompositeBlur() { passThrough(); }
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
vec4 gaussian(int taps)
{
    float sigma = float(taps) * 0.25;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = 0; i < taps; ++i) {
        float x = float(i - taps / 2);
        float w = exp(-0.5 * x * x / (sigma * sigma));
        sum += texture(d3d_s0, v_uv + PC(1).xy * x) * w;
        total += w;
    }
    return sum / total;
}
void PSBlur5xG() { d3d_COLOR0 = gaussian(5); }
void PSBlur7xG() { d3d_COLOR0 = gaussian(7); }
void PSBlur9xG() { d3d_COLOR0 = gaussian(9); }
void PSBlur11xG() { d3d_COLOR0 = gaussian(11); }
void PSDown4xG()
{
    vec2 t = PC(0).zw;
    d3d_COLOR0 = (texture(d3d_s0, v_uv + vec2(-t.x, -t.y)) + texture(d3d_s0, v_uv + vec2(t.x, -t.y)) +
                  texture(d3d_s0, v_uv + vec2(-t.x, t.y)) + texture(d3d_s0, v_uv + vec2(t.x, t.y))) * 0.25;
}
void PSCompositeBlur()
{
    d3d_COLOR0 = vec4(texture(d3d_s0, v_uv).rgb, PC(2).a);
}
#endif
