// The accumulation blur's draw: the kept history (TexSrc) with alpha Color.a,
// blended over the frame by source alpha, so the frame keeps w of the history.
// Where the frame is RGBM (colour x alpha x 6) and cannot be blended it mixes
// the frame (TexDst) and the history itself.
// @register Color ps c0
// @register TexSrc ps s0
// @register TexDst ps s1
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    // The quad's z is minus its depth, mapped into the 0..1 depth range.
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
void PShader()
{
    vec4 history = texture(d3d_s0, v_uv);
#ifdef _HDR_FRAMEBUFFER_RGBM
    vec4 dst = texture(d3d_s1, v_uv);
    vec3 mixed = mix(dst.rgb * dst.a, history.rgb * history.a, PC(0).a) * 6.0;
    float m = clamp(max(max(mixed.r, mixed.g), max(mixed.b, 1e-6)) / 6.0, 0.0, 1.0);
    m = ceil(m * 255.0) / 255.0;
    d3d_COLOR0 = vec4(mixed / (m * 6.0), m);
#else
    d3d_COLOR0 = vec4(history.rgb, PC(0).a);
#endif
}
#endif
