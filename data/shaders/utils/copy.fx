// Copies a texture onto a quad given in clip space, tinted by Color; the
// additive copy sums two textures.
// @register TexSrc ps s0
// @register TexSrc2 ps s1
// @register Color ps c0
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
void PShader()
{
    d3d_COLOR0 = texture(d3d_s0, v_uv) * PC(0);
}
void PShaderAdd()
{
    d3d_COLOR0 = (texture(d3d_s0, v_uv) + texture(d3d_s1, v_uv)) * PC(0);
}
#endif
