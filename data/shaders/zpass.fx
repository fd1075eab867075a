// Depth/normal pass of materials: target 0 takes the view-space normal (through
// the normal-fit texture) with the specular power, target 1 the linear depth.
// Registers of the vertex part; matrices take one register per row.
// @register WorldMatrix vs c0
// @register ModelScale vs c3
// @register BonesTextureOffset vs c4
// @register ViewMatrix vs c5
// @register WorldViewProjMatrix vs c9
// @register CameraPos vs c13
// @register NearFarZRange vs c14
// @register Time vs c15
// @register VertexDeformParams vs c16
// @register UVDeform vs c17
// @register MatUV vs c18
// @register BonesMatrix vs c20
// @register BonesTexture vs s0
// Registers of the pixel part.
// @register AlphaTestRef ps c0
// @register MatParams ps c1
// @register NearFarZRange ps c2
// @register TexDiffuse ps s0
// @register TexNormalHeight ps s1
// @register TexSpecularPower ps s2
// @register TexNormalFit ps s3
#ifdef D3D_VS
out vec2 v_uv;
out vec3 v_normal;
out vec3 v_tangent;
out vec4 v_color;
out float v_depth;
#ifdef _TEXTURE_SKINNING
uniform sampler2D d3d_vs0;
#endif

// Row i of bone b's 3x4 transform.
vec4 boneRow(int b, int i)
{
#ifdef _TEXTURE_SKINNING
    return texelFetch(d3d_vs0, ivec2(int(VC(4).x) + b * 3 + i, 0), 0);
#else
    return VC(20 + b * 3 + i);
#endif
}

void VShader()
{
    vec4 pos = vec4(d3d_POSITION0.xyz, 1.0);  // the world matrix carries the mesh's own transform
    vec3 normal = d3d_NORMAL0.xyz;
#ifdef _ANIM
    vec3 skinned = vec3(0.0), skinnedNormal = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int b = int(d3d_BLENDINDICES0[k]);
        mat4 bone = mat4(boneRow(b, 0), boneRow(b, 1), boneRow(b, 2), vec4(0.0, 0.0, 0.0, 1.0));
        skinned += d3d_BLENDWEIGHT0[k] * (pos * bone).xyz;
        skinnedNormal += d3d_BLENDWEIGHT0[k] * (vec4(normal, 0.0) * bone).xyz;
    }
    pos = vec4(skinned, 1.0);
    normal = skinnedNormal;
#endif
#ifdef _PLANTVERTEXDEFORM
    pos.xyz += sin(VC(15).x * VC(16).w + pos.x + pos.z) * VC(16).xyz * d3d_COLOR0.a;
#endif
    mat4 world = mat4(VC(0), VC(1), VC(2), vec4(0.0, 0.0, 0.0, 1.0));
    mat4 view = mat4(VC(5), VC(6), VC(7), VC(8));
    gl_Position = pos * mat4(VC(9), VC(10), VC(11), VC(12));
    v_normal = ((vec4(normal, 0.0) * world) * view).xyz;
#ifdef _TANGENT
    v_tangent = ((vec4(d3d_TANGENT0.xyz, 0.0) * world) * view).xyz;
#else
    v_tangent = vec3(1.0, 0.0, 0.0);
#endif
#ifdef _COLOR
    v_color = d3d_COLOR0.zyxw;
#else
    v_color = vec4(1.0);
#endif
    v_uv = d3d_TEXCOORD0.xy;
#ifdef _MatUV
    v_uv = v_uv * VC(18).xy + VC(18).zw;
#endif
#ifdef _UVDeform
    v_uv += VC(17).xy * VC(15).x;
#endif
    v_depth = -((pos * world) * view).z;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
in vec3 v_normal;
in vec3 v_tangent;
in vec4 v_color;
in float v_depth;
uniform sampler2D d3d_s0;
uniform sampler2D d3d_s1;
uniform sampler2D d3d_s2;
uniform sampler2D d3d_s3;

void PShader()
{
    vec4 diffuse = texture(d3d_s0, v_uv) * v_color;
#ifdef _DRAW_ALPHATEST
    if (diffuse.a < PC(0).x) discard;
#endif
    vec3 n = normalize(v_normal);
#if defined(_TEXNORMALHEIGHT) && defined(_TANGENT)
    vec3 t = normalize(v_tangent - n * dot(n, v_tangent));
    vec3 m = texture(d3d_s1, v_uv).xyz * 2.0 - 1.0;
    n = normalize(t * m.x + cross(n, t) * m.y + n * m.z);
#endif
    float power = PC(1).w;
#ifdef _TEXSPECULARPOWER
    power *= texture(d3d_s2, v_uv).r;
#endif
    // Best-fit normal: scale by the fitting texture, looked up by the two smaller components.
    vec3 a = abs(n);
    float major = max(a.x, max(a.y, a.z));
    vec2 fit = a.z < major ? (a.y < major ? a.yz : a.xz) : a.xy;
    fit = fit.x < fit.y ? fit.yx : fit;
    fit.y /= max(fit.x, 1e-6);
    n = n / major * texture(d3d_s3, fit).a;
    d3d_COLOR0 = vec4(n * 0.5 + 0.5, power);
#ifdef _DRAW_DECAL
    d3d_COLOR0.a = diffuse.a;
#endif
    d3d_COLOR1 = vec4(v_depth / PC(2).y);
}
#endif
