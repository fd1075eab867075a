// A spot light: N.L times its colour, falling off with distance to its range
// and (unless _NOSPOTATTEN) between its inner and outer cone; "LightAtt" is
// (cos inner, cos outer, -cos outer / (ci - co), 1 / (ci - co)). Shadowed by
// its map (its view's depth-range view-projection in "LightMatrix") unless _NOSHADOWS.
// Registers of the vertex part (matrices one register per row).
// @register ViewMatrix vs c0
// @register ProjMatrix vs c3
// Registers of the pixel part.
// @register CameraPos ps c0
// @register ViewMatrix ps c1
// @register ProjMatrix ps c4
// @register NearFarZRange ps c8
// @register ScreenSize ps c9
// @register LightColor ps c10
// @register LightDir ps c11
// @register LightPosAndRange ps c12
// @register LightAtt ps c13
// @register LightMatrix ps c14
// @register ShadowMapSize ps c18
// @register ShadowNearFarZRange ps c19
// @register ShadowFade ps c20
// @register PCFKernel ps c25
// @register Viewport ps c41
// @register TexDepth ps s0
// @register TexNormal ps s1
// @register TexHDRConfig ps s2
// @register TexShadowMap ps s3
// @register TexRot ps s4
#ifdef D3D_VS
void VShader()
{
#ifdef _TRANSFORMEDPOS
    // A quad in clip space, its z minus a view depth, mapped into 0..1.
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
#else
    // A volume in the world, through the camera; depth runs 0 to 1.
    vec4 viewPos = vec4(vec4(d3d_POSITION0.xyz, 1.0) * mat4(VC(0), VC(1), VC(2), vec4(0.0, 0.0, 0.0, 1.0)));
    viewPos.w = 1.0;
    vec4 clip = viewPos * mat4(VC(3), VC(4), VC(5), VC(6));
    clip.z = (clip.z + clip.w) * 0.5;
    gl_Position = clip;
#endif
}
#endif
#ifdef D3D_PS
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
#ifdef _HWSHADOWS
// A hardware shadow map: the lookup compares z with the map's depth (less or
// equal lights), and the linear filter blends the four nearest results.
uniform sampler2DShadow d3d_s3;
float shadowTap(vec2 p, float z) { return texture(d3d_s3, vec3(p, z)); }
#else
// The map's raw depth, compared here.
uniform sampler2D d3d_s3;
float shadowTap(vec2 p, float z) { return z <= texture(d3d_s3, p).r ? 1.0 : 0.0; }
#endif
uniform sampler2D d3d_s4;

// The pixel's world position, rebuilt from its view depth ("TexDepth" holds
// view depth / far) and the camera, and its world normal. Its texel centre is
// half a pixel past its screen position (pixel centres lie at whole coordinates).
// The camera's projection fills the picture, which may lie in a part of the
// target ("Viewport": its size and its top left corner, as fractions of the
// target's): the view ray goes through the pixel's place on the picture.
vec2 screenUv() { return gl_FragCoord.xy * PC(9).zw; }
vec3 worldPosition(vec2 uv)
{
    float depth = texture(d3d_s0, uv).r * PC(8).y;
    vec2 at = (uv - 0.5 * PC(9).zw - PC(41).zw) / PC(41).xy;
    vec2 ndc = vec2(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0);
    vec3 view = vec3((ndc.x + PC(4).z) * depth / PC(4).x, (ndc.y + PC(5).z) * depth / PC(5).y, -depth);
    return PC(0).xyz + view.x * PC(1).xyz + view.y * PC(2).xyz + view.z * PC(3).xyz;
}
vec3 worldNormal(vec2 uv)
{
    vec3 n = texture(d3d_s1, uv).xyz * 2.0 - 1.0;
    return normalize(n.x * PC(1).xyz + n.y * PC(2).xyz + n.z * PC(3).xyz);
}

// The fraction of light reaching a point at shadow-map coordinates uv and
// depth z: one compare, or with _PCF 16 taps of the kernel turned by "TexRot".
float shadowAt(vec2 uv, float z, vec4 cell)
{
#ifdef _PCF
    vec2 rot = texture(d3d_s4, gl_FragCoord.xy / 64.0).rg * 2.0 - 1.0;
    float len = length(rot);
    rot = len > 0.0 ? rot / len : vec2(1.0, 0.0);
    float lit = 0.0;
    for (int i = 0; i < 16; ++i) {
        vec2 k = PC(25 + i).xy * 0.25;
        vec2 o = vec2(k.x * rot.x - k.y * rot.y, k.x * rot.y + k.y * rot.x) * PC(18).y;
        vec2 p = clamp(uv + o, cell.xy, cell.zw);
        lit += shadowTap(p, z);
    }
    lit /= 16.0;
#else
    float lit = shadowTap(clamp(uv, cell.xy, cell.zw), z);
#endif
    return mix(1.0, lit, clamp(PC(20).x, 0.0, 1.0));
}
void PShader()
{
    vec2 uv = screenUv();
    vec3 p = worldPosition(uv);
    vec3 toLight = PC(12).xyz - p;
    float d = length(toLight);
    vec3 l = toLight / max(d, 1e-6);
    float nl = max(dot(worldNormal(uv), l), 0.0);
    float a = clamp(1.0 - d * PC(12).w, 0.0, 1.0);
    float att = a * a;
#ifndef _NOSPOTATTEN
    att *= clamp(dot(-l, normalize(PC(11).xyz)) * PC(13).w + PC(13).z, 0.0, 1.0);
#endif
    float lit = 1.0;
#ifndef _NOSHADOWS
    vec4 s = vec4(p, 1.0) * mat4(PC(14), PC(15), PC(16), PC(17));
    s.xyz /= s.w;
    lit = shadowAt(vec2(s.x * 0.5 + 0.5, 0.5 - s.y * 0.5), s.z, vec4(0.0, 0.0, 1.0, 1.0));
#endif
    d3d_COLOR0 = vec4(PC(10).rgb * nl * att * lit, PC(10).w * nl * att * lit);
}
#endif
