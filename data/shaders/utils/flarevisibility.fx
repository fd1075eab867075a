// Lens-flare visibility: one point per flare position, POSITION0 = (texel / 256,
// u, v, view depth). The point lands on its texel of the 256 x 1 target and
// writes the part of a square of 5 x 5 taps, two pixels apart and centred on
// (u, v), where the scene's depth lies at or behind the flare: 1 in the open, 0
// behind an object, a fraction while an edge crosses the square, so a flare
// fades as something moves in front of it (0 when (u, v) is off the screen).
// The scene's depth texture holds view depth / far; with _ZTEST_HW it holds the
// device's depth, z of the 0..1 range.
// @register ScreenSize ps c0
// @register NearFarZRange ps c1
// @register Viewport ps c2
// @register TexDepth ps s0
#ifdef D3D_VS
out vec3 v_sample;
void VShader_flare()
{
    // Direct3D's pixel centres lie at whole coordinates: texel i at clip x = i / 128 - 1.
    gl_Position = vec4(d3d_POSITION0.x * 2.0 - 1.0, 1.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    v_sample = d3d_POSITION0.yzw;
}
#endif
#ifdef D3D_PS
in vec3 v_sample;
uniform sampler2D d3d_s0;
// The scene's view depth at a point of the depth texture.
float sceneDepthAt(vec2 uv)
{
    float near = PC(1).x, far = PC(1).y;
#ifdef _ZTEST_HW
    float z = texture(d3d_s0, uv).r;
    return near * far / (far - z * (far - near));
#else
    return texture(d3d_s0, uv).r * far;
#endif
}
void PShader_flare()
{
    bool onScreen = all(greaterThanEqual(v_sample.xy, vec2(0.0))) && all(lessThanEqual(v_sample.xy, vec2(1.0)));
    vec2 centre = v_sample.xy * PC(2).xy + PC(2).zw;
    vec2 step = 2.0 * PC(0).zw;
    float seen = 0.0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            seen += sceneDepthAt(centre + vec2(float(i), float(j)) * step) >= v_sample.z ? 1.0 : 0.0;
    d3d_COLOR0 = vec4(onScreen ? seen / 25.0 : 0.0);
}
#endif
