// Fills the target with one colour: a quad given in clip space.
// @register FillColor ps c0
#ifdef D3D_VS
void VShader()
{
    gl_Position = vec4(d3d_POSITION0.xyz, 1.0);
}
#endif
#ifdef D3D_PS
void PShader()
{
    d3d_COLOR0 = PC(0);
}
#endif
