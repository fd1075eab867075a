// 3D quads and particles: Tex0 times the vertex colour, blended towards Tex1 by
// TEXCOORD1.x (_TEX1), lit by the light buffer (_USE_LIGHTING), faded near the
// scene's depth (_PARTICLEPASS). _BILLBOARD turns the corner offset in
// TEXCOORD0.zw to face the camera. The ZPass entries only cut alpha-tested holes.
// TexDepth holds view depth / far (1 or more where nothing was drawn), or the
// device's depth with _NATIVEDEPTH; the fade compares view depths.
// @register WorldViewProjMatrix vs c0
// @register CameraPos vs c4
// @register ViewMatrix vs c5
// @register NearFarZRange ps c0
// @register VFogColor ps c1
// @register VFogParams ps c2
// @register ScreenSize ps c3
// @register AmbientParams ps c4
// @register Tex0 ps s0
// @register Tex1 ps s1
// @register TexLightBuffer ps s2
// @register TexDepth ps s3
// @register TexHDRConfig ps s4
// @register TexFog ps s5
// @register TexAmbientMap ps s6
#ifdef D3D_VS
out vec2 v_uv;
out vec4 v_color;
out float v_blend;
out float v_depth;
out float v_viewDepth;

vec4 cornerPosition()
{
    vec4 pos = vec4(d3d_POSITION0.xyz, 1.0);
#ifdef _BILLBOARD
    // The view matrix's first two rows are the camera's right and up axes.
    pos.xyz += VC(5).xyz * d3d_TEXCOORD0.z + VC(6).xyz * d3d_TEXCOORD0.w;
#endif
    return pos;
}

void VShader()
{
    vec4 pos = cornerPosition();
    gl_Position = pos * mat4(VC(0), VC(1), VC(2), VC(3));
    v_uv = d3d_TEXCOORD0.xy;
    v_color = d3d_COLOR0.zyxw;
    v_blend = d3d_TEXCOORD1.x;
    v_depth = length(pos.xyz - VC(4).xyz);
    // The view matrix's third row gives minus the view depth.
    v_viewDepth = -dot(pos, VC(7));
}

void VShaderZPass()
{
    VShader();
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
in vec4 v_color;
in float v_blend;
in float v_depth;
in float v_viewDepth;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
uniform sampler2D d3d_s4;
uniform sampler2D d3d_s5;
uniform sampler2D d3d_s6;

vec4 quadColor()
{
    vec4 c = texture(d3d_s0, v_uv);
#ifdef _TEX1
    c = mix(c, texture(d3d_s1, v_uv), v_blend);
#endif
    return c * v_color;
}

void PShader()
{
    vec4 c = quadColor();
#ifdef _DRAW_ALPHATEST
    if (c.a < 0.5) discard;
#endif
    vec2 screen = gl_FragCoord.xy * PC(3).zw;
#ifdef _USE_LIGHTING
    c.rgb *= texture(d3d_s2, screen).rgb * texture(d3d_s4, vec2(0.5)).r + PC(4).rgb * texture(d3d_s6, v_uv).rgb;
#endif
#ifdef _PARTICLEPASS
    float z = texture(d3d_s3, screen).r;
    float near = PC(0).x, far = PC(0).y;
#ifdef _NATIVEDEPTH
    float sceneDepth = near * far / (far - z * (far - near));
#else
    float sceneDepth = z * far;
#endif
    c.a *= clamp(sceneDepth - v_viewDepth, 0.0, 1.0);
#endif
    float fog = clamp((v_depth - PC(2).x) * PC(2).z, 0.0, 1.0) * PC(2).w;
    c.rgb = mix(c.rgb, PC(1).rgb * texture(d3d_s5, screen).rgb, fog);
    d3d_COLOR0 = c;
}

void PShaderZPass()
{
    if (quadColor().a < 0.5) discard;
    d3d_COLOR0 = vec4(0.0);
}
#endif
