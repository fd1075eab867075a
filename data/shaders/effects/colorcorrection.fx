// The frame's final colours: the HDR image tone-mapped with the adapted
// exposure (_ToneMap), looked up in a colour cube (_ColorCube), with its luma
// written into alpha for FXAA (_OutputLuma). Without _ToneMap the image is
// taken as it is, held to 0..1.
// TexHDRConfig: (scale the image was drawn with, adapted luminance), the
// current configuration; TexCurLuminance: the one just computed.
// TargetLuminance: (target luminance, power, 0, 0).
// @register TargetLuminance ps c0
// @register TexSrc ps s0
// @register ColorCube ps s1
// @register TexHDRConfig ps s2
// @register TexCurLuminance ps s3
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    // The quad's z is minus its depth: into the 0..1 depth range as depth / (1 + depth).
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler3D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;

void PShader()
{
    vec4 source = texture(d3d_s0, v_uv);
    vec3 c = source.rgb;
#ifdef _ToneMap
    float drawnScale = max(texture(d3d_s2, vec2(0.5)).r, 1e-6);
    float adapted = max(texture(d3d_s3, vec2(0.5)).g, 1e-6);
    // The adapted luminance maps onto the target, then a soft shoulder.
    c *= PC(0).x / (drawnScale * pow(adapted, PC(0).y));
    c = c / (1.0 + c);
#endif
    c = clamp(c, 0.0, 1.0);
#ifdef _ColorCube
    // Texel centres of the cube's first and last slices at 0 and 1.
    vec3 size = vec3(textureSize(d3d_s1, 0));
    c = texture(d3d_s1, c * (size - 1.0) / size + 0.5 / size).rgb;
#endif
#ifdef _OutputLuma
    d3d_COLOR0 = vec4(c, dot(c, vec3(0.299, 0.587, 0.114)));
#else
    d3d_COLOR0 = vec4(c, source.a);
#endif
}
#endif
