// Writes a depth texture back into the depth buffer: depth = sample * ZInfo.x + ZInfo.y.
// ScreenSize holds the target size and its inverse (w, h, 1/w, 1/h).
// @register SrcDepth ps s0
// @register ZInfo ps c0
// @register ScreenSize ps c1
#ifdef D3D_VS
void VShader()
{
    // The quad's z is minus a view depth: mapped into the 0..1 depth range.
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
}
#endif
#ifdef D3D_PS
uniform sampler2D d3d_s0;
void PShader()
{
    vec2 uv = gl_FragCoord.xy * PC(1).zw;
    gl_FragDepth = clamp(texture(d3d_s0, uv).r * PC(0).x + PC(0).y, 0.0, 1.0);
    d3d_COLOR0 = vec4(0.0);
}
#endif
