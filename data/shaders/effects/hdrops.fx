// The frame's conversions between the LDR picture and the HDR target. The
// exposure is the red channel of TexHDRConfig (1.0 unless an effect sets it):
// the LDR picture is the HDR colour times the exposure, saturated.
// @register TexSrc ps s0
// @register TexDst ps s1
// @register TexHDRConfig ps s2
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    // The quad's z is minus a view depth: mapped into the 0..1 depth range.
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
    return texture(d3d_s2, vec2(0.5)).r;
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
    vec4 dst = texture(d3d_s1, v_uv);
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
#endif
