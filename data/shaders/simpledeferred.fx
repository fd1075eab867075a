// Simple deferred combine: the albedo (the deferred items' unlit colour) times
// the light buffer plus the ambient (the ambient buffer with _AMBMAP, else
// AmbientParams), under distance fog (_DISTANCE_FOG, by the distance from the
// camera) and the height fog of the fog map (_FOGMAP, its red channel), in
// VFogColor. VFogParams: (start, end, 1 / (end - start), maximum amount).
// TexDepth holds view depth / far (1 or more where nothing was drawn), or the
// device's depth with _NATIVEDEPTH.
// @register NearFarZRange ps c0
// @register ProjMatrix ps c1
// @register ViewMatrix ps c5
// @register VFogColor ps c9
// @register VFogParams ps c10
// @register ScreenSize ps c11
// @register AmbientParams ps c12
// @register Viewport ps c13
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
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
uniform sampler2D d3d_s4;
uniform sampler2D d3d_s5;
uniform sampler2D d3d_s6;

void PShader()
{
    vec4 albedo = texture(d3d_s6, v_uv);
#ifdef _AMBMAP
    // The half-size ambient buffer (the ambient colour shaped by the ambient
    // volumes), read at the same screen point.
    vec3 ambient = texture(d3d_s5, v_uv).rgb;
#else
    vec3 ambient = PC(12).rgb;
#endif
    vec3 color = albedo.rgb * (texture(d3d_s0, v_uv).rgb + ambient);
    float fog = 0.0;
#ifdef _DISTANCE_FOG
    float d = texture(d3d_s4, v_uv).r;
#ifdef _NATIVEDEPTH
    float z = PC(0).x * PC(0).y / (PC(0).y - d * (PC(0).y - PC(0).x));
#else
    float z = min(d, 1.0) * PC(0).y;
#endif
    // From view depth to the distance along the pixel's ray, through its place on
    // the picture ("Viewport": the picture's size and top left corner as
    // fractions of the target's).
    vec2 s = ((gl_FragCoord.xy - 0.5) * PC(11).zw - PC(13).zw) / PC(13).xy;
    vec2 ndc = vec2(s.x * 2.0 - 1.0, 1.0 - s.y * 2.0);
    float along = z * length(vec3((ndc.x + PC(1).z) / PC(1).x, (ndc.y + PC(2).z) / PC(2).y, 1.0));
    fog = clamp((along - PC(10).x) * PC(10).z, 0.0, 1.0) * PC(10).w;
#endif
#ifdef _FOGMAP
    fog = 1.0 - (1.0 - fog) * (1.0 - texture(d3d_s3, v_uv).r);
#endif
    color = mix(color, PC(9).rgb, fog);
    d3d_COLOR0 = vec4(color, albedo.a);
}
#endif
