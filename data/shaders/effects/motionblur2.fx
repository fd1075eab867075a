// Camera motion blur. Each pixel's point is found from the depth (TexDepth:
// the device's depth, 0 at near to 1 at far, or without native depth the
// frame's float depth, view depth / far), the camera (ViewMatrix, world
// to camera, three rows) and the projection; OldViewProj puts it where the
// previous frame's camera saw it. The screen motion times BlurParams.z (scale
// per second of frame step) is kept to BlurParams.x and then eased toward
// BlurParams.y, the longest smear, and the frame (TexSrc) is averaged along it, centred on the pixel.
// @register NearFarZRange ps c0
// @register ScreenSize ps c1
// @register BlurParams ps c2
// @register CameraPos ps c3
// @register ViewMatrix ps c4
// @register ProjMatrix ps c7
// @register OldViewProj ps c11
// @register Viewport ps c15
// @register TexSrc ps s0
// @register TexDepth ps s1
// @register TexDst ps s2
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
uniform sampler2D d3d_s2;
const int kSamples = 12;
void PShader()
{
    float z = texture(d3d_s1, v_uv).r;
    float nearZ = PC(0).x, farZ = PC(0).y;
#ifdef _NATIVEDEPTH
    float depth = nearZ * farZ / (farZ - z * (farZ - nearZ));
#else
    float depth = min(z, 1.0) * farZ;
#endif
    // The camera-space point on this pixel's ray at that depth (the camera looks down -z).
    // The projection fills the picture ("Viewport": its size and top left corner as
    // fractions of the target's): the ray goes through the pixel's place on it.
    vec2 onPicture = (v_uv - PC(15).zw) / PC(15).xy;
    vec2 ndc = vec2(onPicture.x * 2.0 - 1.0, 1.0 - onPicture.y * 2.0);
    vec3 cameraPoint = vec3((ndc.x + PC(7).z) * depth / PC(7).x, (ndc.y + PC(8).z) * depth / PC(8).y, -depth);
    // World = rotation transposed x (camera point - translation).
    vec3 t = vec3(PC(4).w, PC(5).w, PC(6).w);
    mat3 rotation = mat3(PC(4).xyz, PC(5).xyz, PC(6).xyz);
    vec3 world = rotation * (cameraPoint - t);
    vec4 old = vec4(world, 1.0) * mat4(PC(11), PC(12), PC(13), PC(14));
    vec2 oldUv = old.w > 1e-6
                     ? PC(15).zw + PC(15).xy * vec2(old.x / old.w * 0.5 + 0.5, 0.5 - old.y / old.w * 0.5)
                     : v_uv;
    vec2 motion = (v_uv - oldUv) * PC(2).z;
    float len = length(motion);
    float low = PC(2).x, high = max(PC(2).y, PC(2).x);
    float limited = len <= low ? len : low + (high - low) * (1.0 - exp(-(len - low) / max(high - low, 1e-6)));
    motion *= len > 1e-6 ? limited / len : 0.0;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < kSamples; ++i)
        sum += texture(d3d_s0, v_uv + motion * (float(i) / float(kSamples - 1) - 0.5));
    d3d_COLOR0 = sum / float(kSamples);
}
#endif
