// Decodes an RGBM texture (colour times alpha times 6) into plain colour.
// @register TexSrc ps s0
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
void PShader()
{
    vec4 rgbm = texture(d3d_s0, v_uv);
    d3d_COLOR0 = vec4(rgbm.rgb * rgbm.a * 6.0, 1.0);
}
#endif
