/*
SHADER_DECL
texture TexDiffuse
gamma_coded
ed_name = "Diffuse colour"
texture TexNormalHeight template
ed_name = "Normal (xyz) and height (w)"
texture TexSpecularPower template
ed_name = "Specular power"
float4 MatParams
ed_name = "Specular (power, gloss)"
ed_x = Power 0 4
ed_y = Gloss 0 1
default = 1 1 1 0.3
float4 GlowColor
ed_name = "Glow colour (rgb) and strength (a)"
default = 1 1 1 1
set_shader_property GlowPass 1
float4 ShaftSource
ed_name = "Shows through the light shafts (present: on)"
set_shader_property LightShafts 1
shader_property Deferred 1
SHADER_DECL_END
*/
// The common material, drawn deferred: its colour program writes the diffuse
// texture unlit, which the frame's combine lights; the depth pass entries only
// cut alpha-tested holes. In the glow pass it shows its emissive colour (the
// diffuse colour times GlowColor.rgb x GlowColor.a) times the item's colour; in
// the light-shaft pass the colour it shows as a shaft source (the diffuse colour
// times the item's). The frame's glow and light-shaft passes draw only the
// forward kinds of items, never the deferred ones this material makes: glowing
// items and shaft sources take the forward material's GlowColor and ShaftSource.
// @register WorldViewProjMatrix vs c0
// @register CameraPos vs c4
// @register WorldMatrix vs c5
// @register BonesMatrix vs c20
// @register AlphaTestRef ps c0
// @register NearFarZRange ps c1
// @register VFogColor ps c2
// @register VFogParams ps c3
// @register ScreenSize ps c4
// @register AmbientParams ps c5
// @register MatParams ps c6
// @register ObjectColor ps c7
// @register GlowColor ps c8
// @register TexDiffuse ps s0
// @register TexLightBuffer ps s1
// @register TexAmbientMap ps s2
// @register TexSpecularPower ps s3
// @register TexFog ps s4
#ifdef D3D_VS
out vec2 v_uv;
out vec4 v_color;
out float v_distance;
void VShader()
{
    vec4 pos = vec4(d3d_POSITION0.xyz, 1.0);
#ifdef _ANIM
    // Skinned vertices: the blend of up to four bones' 3x4 transforms, three
    // registers per bone from BonesMatrix.
    vec3 skinned = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int b = 20 + int(d3d_BLENDINDICES0[k]) * 3;
        skinned += d3d_BLENDWEIGHT0[k] * vec3(dot(VC(b), pos), dot(VC(b + 1), pos), dot(VC(b + 2), pos));
    }
    pos = vec4(skinned, 1.0);
#endif
    gl_Position = pos * mat4(VC(0), VC(1), VC(2), VC(3));
    v_uv = d3d_TEXCOORD0.xy;
#ifdef _COLOR
    v_color = d3d_COLOR0.zyxw;
#else
    v_color = vec4(1.0);
#endif
    // Fog grows with the distance from the camera to the surface in the world.
    vec3 world = vec3(dot(pos, VC(5)), dot(pos, VC(6)), dot(pos, VC(7)));
    v_distance = length(world - VC(4).xyz);
}
void VShaderZPass()
{
    VShader();
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
in vec4 v_color;
in float v_distance;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
void PShader()
{
    // The unlit colour: the deferred combine lights it (light buffer, ambient, fog).
    vec4 diffuse = texture(d3d_s0, v_uv) * v_color;
#ifdef _DRAW_ALPHATEST
    if (diffuse.a < PC(0).x) discard;
#endif
#if defined(_GLOWPASS)
    d3d_COLOR0 = vec4(diffuse.rgb * PC(8).rgb * PC(8).a * PC(7).rgb, 1.0);
    return;
#elif defined(_LIGHTSHAFTSPASS)
    d3d_COLOR0 = vec4(diffuse.rgb * PC(7).rgb, 1.0);
    return;
#endif
    d3d_COLOR0 = diffuse;
}
void PShaderZPass()
{
#ifdef _DRAW_ALPHATEST
    if (texture(d3d_s0, v_uv).a * v_color.a < PC(0).x) discard;
#endif
    d3d_COLOR0 = vec4(0.0);
}
#endif
