/*
SHADER_DECL
shader_property NoLight 1
SHADER_DECL_END
*/
// The fallback material: a loud magenta where a material could not be built.
// @register WorldViewProjMatrix vs c0
#ifdef D3D_VS
void VShader()
{
    gl_Position = d3d_POSITION0 * mat4(VC(0), VC(1), VC(2), VC(3));
}
void VShaderZPass()
{
    VShader();
}
#endif
#ifdef D3D_PS
void PShader()
{
    d3d_COLOR0 = vec4(1.0, 0.0, 1.0, 1.0);
}
void PShaderZPass()
{
    d3d_COLOR0 = vec4(0.0);
}
#endif
