// Alpha pass of materials: the diffuse colour times the vertex colour, for blending.
// @register WorldMatrix vs c0
// @register ModelScale vs c3
// @register BonesTextureOffset vs c4
// @register ViewMatrix vs c5
// @register WorldViewProjMatrix vs c9
// @register Time vs c15
// @register VertexDeformParams vs c16
// @register UVDeform vs c17
// @register MatUV vs c18
// @register BonesMatrix vs c20
// @register BonesTexture vs s0
// @register TexDiffuse ps s0
#ifdef D3D_VS
out vec2 v_uv;
out vec4 v_color;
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
}
#endif
#ifdef D3D_PS
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D d3d_s0;

void PShader()
{
    d3d_COLOR0 = texture(d3d_s0, v_uv) * v_color;
}
#endif
