// Halves depth and normals for the ambient occlusion. Each target pixel covers
// four source pixels: their view depths (TexZ: view depth / far, 1 or more
// where nothing was drawn; the device's depth with _NATIVEDEPTH) give the mean
// where they lie on one surface (within a tenth of the depth of each other) and
// the farthest across an edge; the normal likewise (the mean of the four, or the
// farthest pixel's). The colour target gets the depth-and-normal
// record the occlusion passes read: r, g = t in two bytes (t = view depth /
// range, AOInfo.z = 1 / range, held to 0..1, 1 beyond the range: r + g / 255),
// b, a = the view-space normal folded onto an octahedron, 0.5 + f / 2 (f = n.xy /
// (|x| + |y| + |z|), its halves behind folded outward): keeps about a degree everywhere,
// where x, y alone with z rebuilt from them lose the z of normals near the view plane
// (a floor seen from a camera looking level).
// The depth buffer gets the device depth of that view depth.
// ScreenSize holds the source size and its inverse; ZInfo = (near, far,
// near x far, near - far).
// @register TexZ ps s0
// @register TexN ps s1
// @register ZInfo ps c0
// @register ScreenSize ps c1
// @register ViewMatrix ps c2
// @register AOInfo ps c6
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

float viewDepth(float d)
{
#ifdef _NATIVEDEPTH
    return PC(0).z / (PC(0).y + d * PC(0).w);
#else
    return min(d, 1.0) * PC(0).y;
#endif
}

void PShader()
{
    vec2 h = 0.5 * PC(1).zw;
    vec2 at[4] = vec2[4](v_uv + vec2(-h.x, -h.y), v_uv + vec2(h.x, -h.y), v_uv + vec2(-h.x, h.y),
                         v_uv + vec2(h.x, h.y));
    float zs[4];
    vec3 ns[4];
    float zmax = 0.0, zmin = 1e30;
    int farthest = 0;
    for (int i = 0; i < 4; ++i) {
        zs[i] = viewDepth(texture(d3d_s0, at[i]).r);
        vec3 n = texture(d3d_s1, at[i]).xyz * 2.0 - 1.0;
        ns[i] = dot(n, n) > 1e-6 ? normalize(n) : vec3(0.0, 0.0, 1.0);
        if (zs[i] > zmax) zmax = zs[i], farthest = i;
        zmin = min(zmin, zs[i]);
    }
    // On one surface the mean depth and normal; across an edge the farthest pixel's own
    // (a normal blended across the edge would tilt that surface's plane).
    bool oneSurface = zmax - zmin < 0.1 * zmin;
    float z = oneSurface ? 0.25 * (zs[0] + zs[1] + zs[2] + zs[3]) : zmax;
    vec3 n = oneSurface ? ns[0] + ns[1] + ns[2] + ns[3] : ns[farthest];
    n = dot(n, n) > 1e-6 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    float t = clamp(z * PC(6).z, 0.0, 1.0);
    float hi = floor(t * 255.0) / 255.0;
    float lo = t * 255.0 - floor(t * 255.0);
    vec2 f = n.xy / (abs(n.x) + abs(n.y) + abs(n.z));
    if (n.z < 0.0) f = (1.0 - abs(f.yx)) * vec2(f.x >= 0.0 ? 1.0 : -1.0, f.y >= 0.0 ? 1.0 : -1.0);
    d3d_COLOR0 = vec4(hi, lo, f * 0.5 + 0.5);
    // (z - near) far / (z (far - near)): 0 at near, 1 at far.
    gl_FragDepth = clamp((z * PC(0).y - PC(0).z) / max(z * -PC(0).w, 1e-20), 0.0, 1.0);
}
#endif
