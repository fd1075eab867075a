// Simple deferred combine: the diffuse colour lit by the light buffer, plus the
// ambient map (_AMBMAP), under distance fog (_DISTANCE_FOG) whose colour may come
// from a fog map (_FOGMAP). VFogParams: (start, end, 1 / (end - start), density).
// @register NearFarZRange ps c0
// @register ProjMatrix ps c1
// @register ViewMatrix ps c5
// @register VFogColor ps c9
// @register VFogParams ps c10
// @register ScreenSize ps c11
// @register AmbientParams ps c12
// @register TexLightBuffer ps s0
// @register TexNormal ps s1
// @register TexHDRConfig ps s2
// @register TexFog ps s3
// @register TexDepth ps s4
// @register TexAmbientMap ps s5
// @register TexDiffuse ps s6
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    gl_Position = vec4(d3d_POSITION0.xyz, 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
uniform sampler2D d3d_s4;
uniform sampler2D d3d_s5;
uniform sampler2D d3d_s6;

void PShader()
{
    vec4 diffuse = texture(d3d_s6, v_uv);
    vec3 color = diffuse.rgb * texture(d3d_s0, v_uv).rgb * texture(d3d_s2, vec2(0.5)).r;
#ifdef _AMBMAP
    vec3 n = texture(d3d_s1, v_uv).xyz * 2.0 - 1.0;
    color += diffuse.rgb * texture(d3d_s5, n.xy * 0.5 + 0.5).rgb * PC(12).rgb;
#endif
#ifdef _DISTANCE_FOG
    float z = texture(d3d_s4, v_uv).r;
    float near = PC(0).x, far = PC(0).y;
    float distance = near * far / (far - z * (far - near));
    float fog = clamp((distance - PC(10).x) * PC(10).z, 0.0, 1.0) * PC(10).w;
#ifdef _FOGMAP
    vec3 fogColor = texture(d3d_s3, v_uv).rgb;
#else
    vec3 fogColor = PC(9).rgb;
#endif
    color = mix(color, fogColor, fog);
#endif
    d3d_COLOR0 = vec4(color, diffuse.a);
}
#endif
