// Glow operations. The add-colour pass takes the bright part of the frame:
// colour x LuminanceParam.y x luminance^LuminanceParam.x (the exponent is
// "color_gamma" - 1; the luminance is held above 1e-4 so every exponent stays
// finite). The apply pass adds the blurred glow x Color to the frame; where
// the frame is RGBM (colour x alpha x 6) and cannot be blended it composes the
// frame (TexDst) and the glow itself.
// @register LuminanceParam ps c0
// @register Color ps c1
// @register TexIn ps s0
// @register TexHDRConfig ps s1
// @register TexDst ps s2
#ifdef D3D_VS
out vec2 v_uv;
void VSAddColor()
{
    // The quad's z is minus its depth, mapped into the 0..1 depth range.
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
void VSApplyGlow()
{
    VSAddColor();
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
void PSAddColor()
{
    vec3 c = max(texture(d3d_s0, v_uv).rgb, vec3(0.0));
    float luminance = max(dot(c, vec3(0.2126, 0.7152, 0.0722)), 1e-4);
    d3d_COLOR0 = vec4(c * (PC(0).y * pow(luminance, PC(0).x)), 0.0);
}
void PSApplyGlow()
{
    vec4 glow = texture(d3d_s0, v_uv) * PC(1);
#ifdef _HDR_FRAMEBUFFER_RGBM
    vec4 dst = texture(d3d_s2, gl_FragCoord.xy / vec2(textureSize(d3d_s2, 0)));
    vec3 sum = dst.rgb * dst.a * 6.0 + glow.rgb;
    float m = clamp(max(max(sum.r, sum.g), max(sum.b, 1e-6)) / 6.0, 0.0, 1.0);
    m = ceil(m * 255.0) / 255.0;
    d3d_COLOR0 = vec4(sum / (m * 6.0), m);
#else
    d3d_COLOR0 = vec4(glow.rgb, 0.0);
#endif
}
#endif
