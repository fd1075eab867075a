// Fast approximate anti-aliasing over an image with its luma in alpha: where
// the local luma contrast passes the thresholds, the pixel is re-sampled
// across the edge it lies on, by how far it is from the edge's ends and by
// how much it stands out from its neighbours; flat areas are left as they are.
// Registers hold the tuning values in their first component. The result is opaque.
// @register fxaaQualityRcpFrame ps c0
// @register fxaaConsoleRcpFrameOpt ps c1
// @register fxaaConsoleRcpFrameOpt2 ps c2
// @register fxaaConsole360RcpFrameOpt2 ps c3
// @register fxaaQualitySubpix ps c4
// @register fxaaQualityEdgeThreshold ps c5
// @register fxaaQualityEdgeThresholdMin ps c6
// @register fxaaConsoleEdgeSharpness ps c7
// @register fxaaConsoleEdgeThreshold ps c8
// @register fxaaConsoleEdgeThresholdMin ps c9
// @register fxaaConsole360ConstDir ps c10
// @register TexSrc ps s0
// @register TexSrc2 ps s1
// @register TexSrc3 ps s2
#ifdef D3D_VS
out vec2 v_uv;
void VShader()
{
    // The quad's z is minus its depth: into the 0..1 depth range as depth / (1 + depth).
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

const int kSearchSteps = 8;

float lumaAt(vec2 uv, vec2 offset, vec2 texel)
{
    return texture(d3d_s0, uv + offset * texel).a;
}

void PShader()
{
    vec2 texel = PC(0).xy;
    vec4 centre = texture(d3d_s0, v_uv);
    float m = centre.a;
    float n = lumaAt(v_uv, vec2(0.0, -1.0), texel);
    float s = lumaAt(v_uv, vec2(0.0, 1.0), texel);
    float w = lumaAt(v_uv, vec2(-1.0, 0.0), texel);
    float e = lumaAt(v_uv, vec2(1.0, 0.0), texel);
    float highest = max(m, max(max(n, s), max(w, e)));
    float lowest = min(m, min(min(n, s), min(w, e)));
    float range = highest - lowest;
    if (range < max(PC(6).x, highest * PC(5).x)) {
        d3d_COLOR0 = vec4(centre.rgb, 1.0);
        return;
    }
    float nw = lumaAt(v_uv, vec2(-1.0, -1.0), texel);
    float ne = lumaAt(v_uv, vec2(1.0, -1.0), texel);
    float sw = lumaAt(v_uv, vec2(-1.0, 1.0), texel);
    float se = lumaAt(v_uv, vec2(1.0, 1.0), texel);

    // How much the pixel stands out from the mean of its neighbourhood.
    float neighbourhood = (2.0 * (n + s + w + e) + nw + ne + sw + se) / 12.0;
    float standOut = clamp(abs(neighbourhood - m) / range, 0.0, 1.0);
    standOut = smoothstep(0.0, 1.0, standOut);
    float subpixel = standOut * standOut * PC(4).x;

    // The edge runs along the axis whose second differences are smaller: a
    // horizontal edge changes down the columns.
    float downColumns = abs(nw - 2.0 * w + sw) + 2.0 * abs(n - 2.0 * m + s) + abs(ne - 2.0 * e + se);
    float alongRows = abs(nw - 2.0 * n + ne) + 2.0 * abs(w - 2.0 * m + e) + abs(sw - 2.0 * s + se);
    bool horizontal = downColumns >= alongRows;
    float before = horizontal ? n : w;
    float after = horizontal ? s : e;
    float stepLength = horizontal ? texel.y : texel.x;
    float gradientBefore = abs(before - m), gradientAfter = abs(after - m);
    bool towardsBefore = gradientBefore >= gradientAfter;
    float gradient = 0.25 * max(gradientBefore, gradientAfter);
    float edgeLuma = 0.5 * (m + (towardsBefore ? before : after));
    if (towardsBefore) stepLength = -stepLength;

    // Walk both ways along the edge, half a texel off the centre towards the other side.
    vec2 along = horizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
    vec2 onEdge = v_uv + (horizontal ? vec2(0.0, 0.5 * stepLength) : vec2(0.5 * stepLength, 0.0));
    vec2 back = onEdge - along, ahead = onEdge + along;
    float endBack = texture(d3d_s0, back).a - edgeLuma;
    float endAhead = texture(d3d_s0, ahead).a - edgeLuma;
    bool doneBack = abs(endBack) >= gradient, doneAhead = abs(endAhead) >= gradient;
    for (int i = 1; i < kSearchSteps && !(doneBack && doneAhead); ++i) {
        float stride = i < 3 ? 1.0 : 2.0;
        if (!doneBack) {
            back -= along * stride;
            endBack = texture(d3d_s0, back).a - edgeLuma;
            doneBack = abs(endBack) >= gradient;
        }
        if (!doneAhead) {
            ahead += along * stride;
            endAhead = texture(d3d_s0, ahead).a - edgeLuma;
            doneAhead = abs(endAhead) >= gradient;
        }
    }
    float distBack = horizontal ? v_uv.x - back.x : v_uv.y - back.y;
    float distAhead = horizontal ? ahead.x - v_uv.x : ahead.y - v_uv.y;
    bool backNearer = distBack < distAhead;
    float nearest = min(distBack, distAhead);
    // Blend only when the nearer end's luma moves away from the centre's side of the edge.
    bool centreBelow = (m - edgeLuma) < 0.0;
    bool endBelow = (backNearer ? endBack : endAhead) < 0.0;
    float edgeBlend = endBelow != centreBelow ? 0.5 - nearest / (distBack + distAhead) : 0.0;
    float offset = max(edgeBlend, subpixel);

    vec2 uv = v_uv + (horizontal ? vec2(0.0, offset * stepLength) : vec2(offset * stepLength, 0.0));
    d3d_COLOR0 = vec4(texture(d3d_s0, uv).rgb, 1.0);
}
#endif
