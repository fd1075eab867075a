// 2D quads: Tex0 times the vertex colour, times Tex1 (_Tex1); _DUDV distorts the
// screen copy by Tex0; _ZTEST hides the quad where the depth at ztest_point lies
// in front of ztest_point.z (with _ZTEST_HW as well the depth test does it);
// _ZTEST_HW alone is a lens flare, scaled by its texel of TexFlares.
// Vertices: position in the 0-to-1 screen space (top left 0, 0; z the depth),
// TEXCOORD0 and TEXCOORD1, COLOR0.
// @register ztest_point ps c0
// @register ScreenSize ps c1
// @register NearFarZRange ps c2
// @register Viewport ps c3
// @register Tex0 ps s0
// @register Tex1 ps s1
// @register TexScreenCopy ps s2
// @register TexDepth ps s3
// @register TexFlares ps s4
#ifdef D3D_VS
out vec2 v_uv0;
out vec2 v_uv1;
out vec4 v_color;
void VShader()
{
#ifdef _ZTEST_HW
    float z = d3d_POSITION0.z;
#else
    // Without the depth test a quad's depth decides nothing: it is kept inside the clip
    // range, so that quads the menu draws at depth -1 are not clipped away.
    float z = clamp(d3d_POSITION0.z, 0.0, 1.0);
#endif
    gl_Position = vec4(d3d_POSITION0.x * 2.0 - 1.0, 1.0 - d3d_POSITION0.y * 2.0, z, 1.0);
    v_uv0 = d3d_TEXCOORD0.xy;
    v_uv1 = d3d_TEXCOORD1.xy;
    v_color = d3d_COLOR0.zyxw;
}
#endif
#ifdef D3D_PS
in vec2 v_uv0;
in vec2 v_uv1;
in vec4 v_color;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
uniform sampler2D d3d_s4;

void PShader()
{
    vec4 c = texture(d3d_s0, v_uv0) * v_color;
#ifdef _Tex1
    c *= texture(d3d_s1, v_uv1);
#endif
#ifdef _DUDV
    vec2 screen = (gl_FragCoord.xy - PC(3).xy) * PC(1).zw;
    vec2 offset = (texture(d3d_s0, v_uv0).xy * 2.0 - 1.0) * v_color.a * 0.05;
    c = vec4(texture(d3d_s2, screen + offset).rgb, 1.0);
#endif
#if defined(_ZTEST) && !defined(_ZTEST_HW)
    // The scene's depth texture holds view depth / far, as ztest_point.z does.
    float sceneZ = texture(d3d_s3, PC(0).xy).r;
    c *= sceneZ < PC(0).z ? 0.0 : 1.0;
#elif defined(_ZTEST_HW) && !defined(_ZTEST)
    // A lens flare: its visibility texel, at x = ztest_point.x (index / 256).
    c *= texture(d3d_s4, vec2(PC(0).x + 0.5 / 256.0, 0.5)).r;
#endif
    d3d_COLOR0 = c;
}
#endif
