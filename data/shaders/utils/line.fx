// Lines: positions through WorldViewProjMatrix, coloured by the vertex colour.
// @register WorldViewProjMatrix vs c0
#ifdef D3D_VS
out vec4 v_color;
void VShader()
{
    gl_Position = d3d_POSITION0 * mat4(VC(0), VC(1), VC(2), VC(3));
    v_color = d3d_COLOR0.zyxw;
}
#endif
#ifdef D3D_PS
in vec4 v_color;
void PShader()
{
    d3d_COLOR0 = v_color;
}
#endif
