// Lens-flare visibility: a small quad at the flare (clip position in POSITION0,
// sample offset in pixels in TEXCOORD0.xy, the flare's view depth in
// TEXCOORD0.z) writes 1 where the scene's depth lies behind the flare. With
// _ZTEST_HW the depth test does the comparison.
// @register ScreenSize ps c0
// @register NearFarZRange ps c1
// @register Viewport ps c2
// @register TexDepth ps s0
#ifdef D3D_VS
out vec3 v_sample;
void VShader_flare()
{
    gl_Position = vec4(d3d_POSITION0.xyz, 1.0);
    v_sample = d3d_TEXCOORD0.xyz;
}
#endif
#ifdef D3D_PS
in vec3 v_sample;
uniform sampler2D d3d_s0;
void PShader_flare()
{
#ifdef _ZTEST_HW
    d3d_COLOR0 = vec4(1.0);
#else
    vec2 uv = (gl_FragCoord.xy - PC(2).xy) * PC(0).zw;
    float z = texture(d3d_s0, uv).r;
    float near = PC(1).x, far = PC(1).y;
    float sceneDepth = near * far / (far - z * (far - near));
    d3d_COLOR0 = vec4(sceneDepth > v_sample.z ? 1.0 : 0.0);
#endif
}
#endif
