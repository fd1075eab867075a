// Shadow casters: depth only, through "WorldViewProjMatrix" (the shadow view's
// depth-range view-projection times the item's transform); skinned (_ANIM),
// swaying (_PLANTVERTEXDEFORM) and alpha-tested (_DRAW_ALPHATEST) as the
// depth/normal pass draws them.
// @register WorldMatrix vs c0
// @register ModelScale vs c3
// @register BonesTextureOffset vs c4
// @register ViewMatrix vs c5
// @register WorldViewProjMatrix vs c9
// @register CameraPos vs c13
// @register NearFarZRange vs c14
// @register Time vs c15
// @register VertexDeformParams vs c16
// @register BonesMatrix vs c20
// @register BonesTexture vs s0
// @register AlphaTestRef ps c0
// @register TexDiffuse ps s0
#ifdef D3D_VS
out vec2 v_uv;

vec4 boneRow(int b, int i) { return VC(20 + b * 3 + i); }

void VShader()
{
    vec4 pos = vec4(d3d_POSITION0.xyz, 1.0);
#ifdef _ANIM
    vec3 skinned = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        int b = int(d3d_BLENDINDICES0[k]);
        mat4 bone = mat4(boneRow(b, 0), boneRow(b, 1), boneRow(b, 2), vec4(0.0, 0.0, 0.0, 1.0));
        skinned += d3d_BLENDWEIGHT0[k] * (pos * bone).xyz;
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
#ifdef _DRAW_ALPHATEST
uniform sampler2D d3d_s0;
#endif
void PShader()
{
#ifdef _DRAW_ALPHATEST
    if (texture(d3d_s0, v_uv).a < PC(0).x) discard;
#endif
    d3d_COLOR0 = vec4(0.0);
}
#endif
