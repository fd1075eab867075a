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
float4 GlowColor template
ed_name = "Glow colour (rgb) and strength (a)"
set_shader_property GlowPass 1
float4 ShaftSource template
ed_name = "Colour (rgb) and strength (a) shown through the light shafts"
set_shader_property LightShafts 1
SHADER_DECL_END
*/
// The forward-lit material: the diffuse texture lit where it is drawn by the
// light buffer and the ambient (the ambient buffer, which the occlusion darkens,
// with _AMBMAP; else AmbientParams), under fog: distance fog (_DISTANCE_FOG,
// VFogParams = (start, end, 1 / (end - start), maximum amount)) and the height
// fog of the fog map (_FOGMAP, the amount in its red channel), in VFogColor; for
// opaque, alpha-tested and blended items that the deferred combine does not
// light. The depth pass entries only cut alpha-tested holes. A material giving
// GlowColor glows: in the glow pass it shows the diffuse colour times
// GlowColor.rgb x GlowColor.a times the item's colour. One giving ShaftSource is
// a light-shaft source: in the light-shaft pass it shows the diffuse colour times
// ShaftSource.rgb x ShaftSource.a times the item's colour (the shafts' passes add
// up hundreds of its samples, so a source is given a small strength).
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
// @register ShaftSource ps c9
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
uniform sampler2D d3d_s4;
void PShader()
{
    vec4 diffuse = texture(d3d_s0, v_uv) * v_color;
#ifdef _DRAW_ALPHATEST
    if (diffuse.a < PC(0).x) discard;
#endif
#if defined(_GLOWPASS)
    d3d_COLOR0 = vec4(diffuse.rgb * PC(8).rgb * PC(8).a * PC(7).rgb, 1.0);
    return;
#elif defined(_LIGHTSHAFTSPASS)
    d3d_COLOR0 = vec4(diffuse.rgb * PC(9).rgb * PC(9).a * PC(7).rgb, 1.0);
    return;
#endif
    vec2 screen = gl_FragCoord.xy * PC(4).zw;
    vec4 light = texture(d3d_s1, screen);
    float specular = light.a * PC(6).y;
#ifdef _TexSpecularPower
    specular *= texture(d3d_s3, v_uv).r;
#endif
    vec3 color = diffuse.rgb * light.rgb + specular;
#ifdef _AMBMAP
    color += diffuse.rgb * texture(d3d_s2, screen).rgb;
#else
    color += diffuse.rgb * PC(5).rgb;
#endif
    float fog = 0.0;
#ifdef _DISTANCE_FOG
    fog = clamp((v_distance - PC(3).x) * PC(3).z, 0.0, 1.0) * PC(3).w;
#endif
#ifdef _FOGMAP
    fog = 1.0 - (1.0 - fog) * (1.0 - texture(d3d_s4, screen).r);
#endif
    color = mix(color, PC(2).rgb, fog);
    d3d_COLOR0 = vec4(color, diffuse.a);
}
void PShaderZPass()
{
#ifdef _DRAW_ALPHATEST
    if (texture(d3d_s0, v_uv).a * v_color.a < PC(0).x) discard;
#endif
    d3d_COLOR0 = vec4(0.0);
}
#endif
