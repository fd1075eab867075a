// The depth-aware blur of the raw occlusion (TexIn) into the ambient light,
// which the pass multiplies by the result: a 5 x 5 mean of the half-size
// occlusion that leaves out pixels whose depth (TexDepth, the record of
// "Utils/DownZN.fx": r + g / 255 = view depth / range) differs from the
// centre's by more than a tenth. ScreenSize = (w, h, 1 / w, 1 / h) of the
// half-size targets; the pass draws over the whole ambient target.
// @register ScreenSize ps c0
// @register NearFarZRange ps c1
// @register AOInfo ps c2
// @register TexIn ps s0
// @register TexDepth ps s1
#ifdef D3D_VS
void VShader()
{
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
}
#endif
#ifdef D3D_PS
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;

float recordDepth(vec4 r) { return r.r + r.g / 255.0; }

void PShader()
{
    vec2 uv = gl_FragCoord.xy * PC(0).zw;
    float t = recordDepth(texture(d3d_s1, uv));
    float sum = 0.0, count = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            vec2 at = uv + vec2(float(x), float(y)) * PC(0).zw;
            float ts = recordDepth(texture(d3d_s1, at));
            if (abs(ts - t) > 0.1 * t) continue;
            sum += texture(d3d_s0, at).r;
            count += 1.0;
        }
    float ao = count > 0.0 ? sum / count : texture(d3d_s0, uv).r;
    d3d_COLOR0 = vec4(vec3(ao), 1.0);
}
#endif
