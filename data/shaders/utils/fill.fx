// Fills the target with one colour: a quad given in clip space, its z minus a
// depth (0 or more), mapped into the 0..1 depth range as depth / (1 + depth).
// @register FillColor ps c0
#ifdef D3D_VS
void VShader()
{
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
}
#endif
#ifdef D3D_PS
void PShader()
{
    d3d_COLOR0 = PC(0);
}
#endif
