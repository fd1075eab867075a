// The frame's conversions between the LDR picture and the HDR target, and the
// HDR image's exposure.
// Conversions: the exposure is the red channel of TexHDRConfig (1.0 unless an
// effect sets it); the LDR picture is the HDR colour times the exposure,
// saturated.
// Exposure: the image's log luminance at 64 x 64, the average halved into the
// top-left corner down to 2 x 2, and the next configuration from it. The
// configuration (1 x 1, two channels): r the scale the image was drawn with,
// g the adapted scene luminance. Each pass samples four texel centres around
// its texture coordinate, which falls on a texel corner.
// TexSize: (size, 1 / size, 0, 0); temporal_weights: (w, 1 - w, low, high).
// @register TexSize ps c0
// @register temporal_weights ps c1
// @register TexSrc ps s0
// @register TexHDRConfig ps s1
// @register TexDst ps s2
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    // The quad's z is minus a view depth: into the 0..1 depth range as depth / (1 + depth).
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;

float exposure()
{
    return texture(d3d_s1, vec2(0.5)).r;
}

void PShaderLDRToHDR()
{
    vec4 c = texture(d3d_s0, v_uv);
    d3d_COLOR0 = vec4(c.rgb / max(exposure(), 1e-4), c.a);
}

// Particles drawn at half size: colour plus the picture times their transmittance
// (alpha); the blending does the sum, except over an RGBM picture (TexDst given).
void PShaderParticleToHDR()
{
    vec4 p = texture(d3d_s0, v_uv);
    vec3 colour = p.rgb / max(exposure(), 1e-4);
#ifdef _HDR_FRAMEBUFFER_RGBM
    vec4 dst = texture(d3d_s2, v_uv);
    d3d_COLOR0 = vec4(colour + dst.rgb * p.a, 1.0);
#else
    d3d_COLOR0 = vec4(colour, p.a);
#endif
}

void PShaderHDRToLDR()
{
    vec4 c = texture(d3d_s0, v_uv);
    d3d_COLOR0 = vec4(clamp(c.rgb * exposure(), 0.0, 1.0), 1.0);
}

// The mean of the four texels that meet at the corner uv.
float cornerMean(vec2 uv, vec2 texel)
{
    vec2 h = 0.5 * texel;
    return 0.25 * (texture(d3d_s0, uv + vec2(-h.x, -h.y)).r + texture(d3d_s0, uv + vec2(h.x, -h.y)).r +
                   texture(d3d_s0, uv + vec2(-h.x, h.y)).r + texture(d3d_s0, uv + vec2(h.x, h.y)).r);
}

void PShaderLogLuminance()
{
    vec3 c = texture(d3d_s0, v_uv).rgb;
    float drawnScale = max(texture(d3d_s1, vec2(0.5)).r, 1e-6);
    float luminance = max(dot(c, vec3(0.2126, 0.7152, 0.0722)), 0.0) / drawnScale;
    d3d_COLOR0 = vec4(log(luminance + 1e-4));
}

void PShaderDownsampleLuminance()
{
    d3d_COLOR0 = vec4(cornerMean(v_uv, vec2(PC(0).y)));
}

void PShaderExpLuminance()
{
    float measured = exp(cornerMean(v_uv, 1.0 / vec2(textureSize(d3d_s0, 0))));
    vec2 config = texture(d3d_s1, vec2(0.5)).rg;
    float adapted = config.g * PC(1).x + measured * PC(1).y;
    // min/max rather than clamp: a value that is not a number ends at a bound.
    adapted = min(max(adapted, PC(1).z), PC(1).w);
    d3d_COLOR0 = vec4(config.r, adapted, 0.0, 1.0);
}
#endif
