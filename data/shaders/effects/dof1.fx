// Depth of field. The circle of confusion (CoC, 0 sharp to 1 fully blurred)
// grows with the distance from the focus depth relative to the depth:
// focal_length x dof_size x |z - focus| / z. At quarter size: the CoC (the
// largest of four samples of its block), the CoC blurred, the depth blurred.
// The image is blurred at full, half and quarter size, each tap weighted by
// its CoC so sharp pixels keep out of blurred ones; the combine picks per
// pixel between the sharp image and the three levels by the CoC, spreading a
// blurred foreground over what lies behind it.
// ZInfo: (near, far, near x far, near - far); DOFConfig: (focus_z,
// focal_length, dof_size, 0); SourceSize, TargetSize, ScreenSize: (w, h, 1 / w, 1 / h).
// @register ZInfo ps c0
// @register DOFConfig ps c1
// @register SourceSize ps c2
// @register TargetSize ps c3
// @register ScreenSize ps c4
// @register TexDepth ps s0
// @register TexCoC ps s1
// @register TexSrc ps s2
// @register TexSrc0 ps s3
// @register TexSrc1 ps s4
// @register TexSrc2 ps s5
// @register TexSrc4 ps s6
// @register TexCoC_Blur ps s7
// @register TexDepth_Blur ps s8
// @register TexRandom ps s9
#ifdef D3D_VS
out vec2 v_uv;
void screenQuad()
{
    // The quad's z is minus its depth: into the 0..1 depth range as depth / (1 + depth).
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
void VShader() { screenQuad(); }
void V_COC() { screenQuad(); }
void V_BlurZ() { screenQuad(); }
void V_BlurCOC() { screenQuad(); }
void V_BlurDOF() { screenQuad(); }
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
uniform sampler2D d3d_s7;
uniform sampler2D d3d_s8;

// The view depth of a depth-texture value.
float viewDepth(float z)
{
#ifdef _NATIVEDEPTH
    return PC(0).z / (PC(0).y + z * PC(0).w);
#else
    // The float depth holds the view depth over the far distance.
    return z * PC(0).y;
#endif
}

float circleOfConfusion(float depth)
{
    float focus = max(PC(1).x, 1e-4);
    return clamp(PC(1).y * PC(1).z * abs(depth - focus) / max(depth, 1e-4), 0.0, 1.0);
}

void P_COC()
{
    vec2 t = PC(2).zw;
    float coc = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = vec2(i & 1, i >> 1) * 2.0 - 1.0;
        coc = max(coc, circleOfConfusion(viewDepth(texture(d3d_s0, v_uv + offset * t).r)));
    }
    d3d_COLOR0 = vec4(coc);
}

void P_BlurZ()
{
    // Four taps a full-size texel off the centre of the quarter texel.
    vec2 t = 0.25 * PC(2).zw;
    float depth = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = vec2(i & 1, i >> 1) * 2.0 - 1.0;
        depth += viewDepth(texture(d3d_s0, v_uv + offset * t).r);
    }
    d3d_COLOR0 = vec4(0.25 * depth);
}

void P_BlurCOC()
{
    vec2 t = PC(2).zw;
    float coc = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) coc += texture(d3d_s1, v_uv + vec2(x, y) * t).r;
    d3d_COLOR0 = vec4(coc / 9.0);
}

void P_BlurDOF()
{
    // A centre and two rings of taps, the outer at a texel of the target level.
    const vec2 kTaps[12] = vec2[12](vec2(1.0, 0.0), vec2(0.5, 0.866), vec2(-0.5, 0.866), vec2(-1.0, 0.0),
                                    vec2(-0.5, -0.866), vec2(0.5, -0.866), vec2(0.433, 0.25), vec2(0.0, 0.5),
                                    vec2(-0.433, 0.25), vec2(-0.433, -0.25), vec2(0.0, -0.5), vec2(0.433, -0.25));
    vec2 radius = PC(3).zw;
    vec4 centre = texture(d3d_s2, v_uv);
    float weight = max(texture(d3d_s1, v_uv).r, 1e-3);
    vec3 sum = centre.rgb * weight;
    for (int i = 0; i < 12; ++i) {
        vec2 uv = v_uv + kTaps[i] * radius;
        float w = max(texture(d3d_s1, uv).r, 1e-3);
        sum += texture(d3d_s2, uv).rgb * w;
        weight += w;
    }
    d3d_COLOR0 = vec4(sum / weight, centre.a);
}

void PShader()
{
    // The sharp image pixel for pixel: a filtered read would blend in a share of the neighbours.
    vec4 sharp = texelFetch(d3d_s3, ivec2(gl_FragCoord.xy), 0);
    float depth = viewDepth(texture(d3d_s0, v_uv).r);
    float coc = circleOfConfusion(depth);
    // A blurred foreground in front of the focus spreads over what lies behind it.
    float nearDepth = texture(d3d_s8, v_uv).r;
    if (nearDepth < PC(1).x && nearDepth < depth) coc = max(coc, texture(d3d_s7, v_uv).r);
    float level = coc * 3.0;
    vec3 c = mix(sharp.rgb, texture(d3d_s4, v_uv).rgb, clamp(level, 0.0, 1.0));
    c = mix(c, texture(d3d_s5, v_uv).rgb, clamp(level - 1.0, 0.0, 1.0));
    c = mix(c, texture(d3d_s6, v_uv).rgb, clamp(level - 2.0, 0.0, 1.0));
    d3d_COLOR0 = vec4(c, sharp.a);
}
#endif
