// Light shafts: each pixel sums NUM_SAMPLES samples of TexIn (point sampled,
// black outside) on the line toward the light's screen position
// (ScreenSpaceLightPos, 0..1 with y up). Sample i lies at the light plus
// (pixel - light) x Scale[i] and weighs Decay[i]; the sum is scaled by Color.
// Chained passes with Scale and Decay raised by the samples before them smear
// the occluder image radially toward the light. FIRST_SAMPLE_BLEND keeps the
// first sample unweighted by Color.
// @register ScreenSize ps c0
// @register ScreenSpaceLightPos ps c1
// @register Scale ps c2
// @register Decay ps c3
// @register Color ps c4
// @register TexIn ps s0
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
vec4 shaftSample(vec2 uv)
{
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
    return texture(d3d_s0, uv);
}
void PShader()
{
    vec2 light = vec2(PC(1).x, 1.0 - PC(1).y);
    vec2 delta = v_uv - light;
    float scale[4] = float[4](PC(2).x, PC(2).y, PC(2).z, PC(2).w);
    float decay[4] = float[4](PC(3).x, PC(3).y, PC(3).z, PC(3).w);
    vec4 sum = vec4(0.0);
    int n = NUM_SAMPLES;
    for (int i = 0; i < n; ++i) {
        // Samples past the fourth continue the geometric steps of the first four.
        int j = i & 3;
        float s = scale[j] * pow(scale[3] * scale[1], float(i >> 2));
        float d = decay[j] * pow(decay[3] * decay[1], float(i >> 2));
        sum += shaftSample(light + delta * s) * d;
    }
#ifdef FIRST_SAMPLE_BLEND
    d3d_COLOR0 = shaftSample(v_uv) + (sum - shaftSample(v_uv)) * PC(4);
#else
    d3d_COLOR0 = sum * PC(4);
#endif
}
#endif
