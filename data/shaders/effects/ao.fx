// Screen-space ambient occlusion at half size, from the depth-and-normal record
// of "Utils/DownZN.fx" (TexDepth: r + g / 255 = view depth / range, b, a = the
// view normal folded onto an octahedron). Around each pixel BASE_NUM_SAMPLES points of the
// surface, on a spiral whose screen radius is the projection of
// 0.5 x AOParams.x (scale) world units, occlude it by how far they rise over
// its tangent plane: max(0, v.n - 0.05 |v|) / (v.v + e) for the offset v,
// fading out beyond twice the radius (an open plane occludes nothing), summed
// over the samples times 3 radius / (half the sample count). The
// occlusion, scaled by AOParams.y (power), leaves 1 - occlusion; the previous
// frame's value (TexOldAO at the point's place in OldViewProj, trusted where
// TexOldDepth there agrees) is mixed in by AOParams.z. The spiral turns by a
// random angle per pixel (TexRandomVectors) and per frame (CacheSequence.yzw).
// Viewport.zw is the half viewport over the full frame size; ScreenSize =
// (w, h, 1 / w, 1 / h) of the half-size targets.
// @register CameraPos ps c0
// @register ViewMatrix ps c1
// @register ProjMatrix ps c4
// @register OldViewProj ps c8
// @register CacheSequence ps c12
// @register AOParams ps c13
// @register NearFarZRange ps c14
// @register ScreenSize ps c15
// @register Viewport ps c16
// @register AOInfo ps c17
// @register TexDepth ps s0
// @register TexNormal ps s1
// @register TexOldAO ps s2
// @register TexOldDepth ps s3
// @register TexRandomVectors ps s4
#ifndef BASE_NUM_SAMPLES
#define BASE_NUM_SAMPLES 4
#endif
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;
uniform sampler2D d3d_s4;

// The record's t (1 or more: nothing within the range).
float recordDepth(vec4 r) { return r.r + r.g / 255.0; }

// The unit normal of the record's octahedral pair f (-1..1 each).
vec3 octahedralNormal(vec2 f)
{
    vec3 n = vec3(f, 1.0 - abs(f.x) - abs(f.y));
    float behind = max(-n.z, 0.0);
    n.xy += vec2(n.x >= 0.0 ? -behind : behind, n.y >= 0.0 ? -behind : behind);
    return normalize(n);
}

// The view-space point of a half-size texel at view depth z: its depth is that
// of the middle of the four frame pixels under it, whose centres lie at whole
// coordinates, a quarter of its size before its centre.
vec3 viewPoint(vec2 uv, float z)
{
    vec2 s = (uv - 0.25 * PC(15).zw) / max(2.0 * PC(16).zw, vec2(1e-6));
    vec2 ndc = vec2(s.x * 2.0 - 1.0, 1.0 - s.y * 2.0);
    return vec3((ndc.x + PC(4).z) / PC(4).x * z, (ndc.y + PC(5).z) / PC(5).y * z, -z);
}

void PShader()
{
    vec2 size = PC(15).xy;
    vec2 here = (floor(v_uv * size) + 0.5) / size;
    vec4 centre = texture(d3d_s0, here);
    float t = recordDepth(centre);
    if (t >= 0.999) {
        d3d_COLOR0 = vec4(1.0);
        return;
    }
    float range = PC(17).x;
    float z = t * range;
    vec3 P = viewPoint(here, z);
    vec3 N = octahedralNormal(centre.ba * 2.0 - 1.0);
    float radius = 0.5 * PC(13).x;
    // The radius on the half-size screen, in texture units.
    vec2 screenRadius = radius / z * vec2(PC(4).x, PC(5).y) * 0.5 * 2.0 * PC(16).zw;

    vec4 rnd = texture(d3d_s4, gl_FragCoord.xy / vec2(textureSize(d3d_s4, 0)));
    float turn = 6.2831853 * fract(rnd.x + dot(PC(12).yzw, vec3(0.31, 0.17, 0.11)));
    float occlusion = 0.0;
    for (int k = 0; k < BASE_NUM_SAMPLES; ++k) {
        float f = (float(k) + 0.5) / float(BASE_NUM_SAMPLES);
        float angle = turn + float(k) * 2.3999632;
        vec2 uv = here + vec2(cos(angle), sin(angle)) * screenRadius * f;
        uv = (floor(uv * size) + 0.5) / size;
        float ts = recordDepth(texture(d3d_s0, uv));
        if (ts >= 0.999) continue;
        vec3 v = viewPoint(uv, ts * range) - P;
        float d = length(v);
        float rise = max(dot(v, N) - 0.05 * d, 0.0) / (dot(v, v) + 0.01 * radius * radius);
        occlusion += rise * (1.0 - smoothstep(radius, 2.0 * radius, d));
    }
    occlusion = clamp(occlusion * radius * 6.0 / float(BASE_NUM_SAMPLES), 0.0, 1.0);
    float ao = 1.0 - PC(13).y * occlusion;

    // The history, where the point was last frame and the depth there agrees.
    vec3 world = PC(0).xyz + P.x * PC(1).xyz + P.y * PC(2).xyz + P.z * PC(3).xyz;
    vec4 old = vec4(world, 1.0) * mat4(PC(8), PC(9), PC(10), PC(11));
    if (PC(13).z > 0.0 && old.w > 1e-6) {
        vec2 ndc = old.xy / old.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * 2.0 * PC(16).zw + 0.25 * PC(15).zw;
        float oldZ = recordDepth(texture(d3d_s3, uv)) * range;
        if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0))) &&
            abs(oldZ - old.w) < 0.02 * old.w)
            ao = mix(ao, texture(d3d_s2, uv).r, PC(13).z);
    }
    d3d_COLOR0 = vec4(ao);
}
#endif
