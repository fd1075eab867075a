// Thick lines: each vertex carries the line direction (NORMAL0) and its side of
// the line (TEXCOORD0.x, -1 or 1); it moves across the line in view space by
// 0.004 of its distance, so the line keeps one width on the screen (about 1/175
// of the picture's width at a 70 degree view).
// @register WorldViewProjMatrix vs c0
// @register ViewMatrix vs c4
// @register ProjMatrix vs c8
#ifdef D3D_VS
out vec4 v_color;
void VShader()
{
    vec4 clip = d3d_POSITION0 * mat4(VC(0), VC(1), VC(2), VC(3));
    vec3 direction = (vec4(d3d_NORMAL0.xyz, 0.0) * mat4(VC(4), VC(5), VC(6), VC(7))).xyz;
    vec2 across = normalize(vec2(-direction.y, direction.x) + vec2(1e-6, 0.0)) * d3d_TEXCOORD0.x;
    clip.xy += (vec4(across, 0.0, 0.0) * mat4(VC(8), VC(9), VC(10), VC(11))).xy * (0.004 * clip.w);
    gl_Position = clip;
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
