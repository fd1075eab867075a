// Object id pass: every covered pixel takes the object's id colour; alpha-tested
// materials cut their holes first.
// @register WorldMatrix vs c0
// @register ModelScale vs c3
// @register BonesTextureOffset vs c4
// @register ViewMatrix vs c5
// @register WorldViewProjMatrix vs c9
// @register Time vs c15
// @register VertexDeformParams vs c16
// @register BonesMatrix vs c20
// @register BonesTexture vs s0
// @register AlphaTestRef ps c0
// @register ObjectID ps c1
// @register TexDiffuse ps s0
#ifdef D3D_VS
out vec2 v_uv;
#ifdef _TEXTURE_SKINNING
uniform sampler2D d3d_vs0;
#endif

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
#ifdef _ANIM
    vec3 skinned = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int b = int(d3d_BLENDINDICES0[k]);
        skinned += d3d_BLENDWEIGHT0[k] * vec3(dot(boneRow(b, 0), pos), dot(boneRow(b, 1), pos), dot(boneRow(b, 2), pos));
    }
    pos = vec4(skinned, 1.0);
#endif
#ifdef _PLANTVERTEXDEFORM
    pos.xyz += sin(VC(15).x * VC(16).w + pos.x + pos.z) * VC(16).xyz * d3d_COLOR0.a;
#endif
    gl_Position = pos * mat4(VC(9), VC(10), VC(11), VC(12));
    v_uv = d3d_TEXCOORD0.xy;
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
uniform sampler2D d3d_s0;

void PShader()
{
#ifdef _DRAW_ALPHATEST
    if (texture(d3d_s0, v_uv).a < PC(0).x) discard;
#endif
    d3d_COLOR0 = PC(1);
}
#endif
