// Halves depth and normals: target 0 takes the farthest of four depths, target 1
// the view-space normal of the source texel with the AO strength in alpha.
// ScreenSize holds the source size and its inverse.
// @register TexZ ps s0
// @register TexN ps s1
// @register ZInfo ps c0
// @register ScreenSize ps c1
// @register ViewMatrix ps c2
// @register AOInfo ps c6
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
    vec2 h = 0.5 * PC(1).zw;
    float z = max(max(texture(d3d_s0, v_uv + vec2(-h.x, -h.y)).r, texture(d3d_s0, v_uv + vec2(h.x, -h.y)).r),
                  max(texture(d3d_s0, v_uv + vec2(-h.x, h.y)).r, texture(d3d_s0, v_uv + vec2(h.x, h.y)).r));
    vec3 n = texture(d3d_s1, v_uv).xyz * 2.0 - 1.0;
    vec3 viewNormal = normalize(vec3(dot(PC(2).xyz, n), dot(PC(3).xyz, n), dot(PC(4).xyz, n)));
    d3d_COLOR0 = vec4(z * PC(0).x + PC(0).y);
    d3d_COLOR1 = vec4(viewNormal * 0.5 + 0.5, PC(6).x);
}
#endif
