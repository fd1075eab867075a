// Height fog: how much fog lies between the camera and the scene at each pixel,
// written into every channel of the fog map. The density at height z is
// d e^(-a z); along the ray to a point at distance L and height difference h
// the optical depth is d e^(-a zc) L (1 - e^(-a h)) / (a h), with zc the
// camera's height (z is up). FogParams = (a, d e^(-a zc) / ln 2, d, o): the
// amount is 1 - 2^(-FogParams.y L g) less the density offset o, held to 0..1.
// The depth texture holds view depth / far ("FloatDepth", 1 or more where
// nothing was drawn) or, with _NATIVEDEPTH, the device's depth.
// @register CameraPos ps c0
// @register ViewMatrix ps c1
// @register ProjMatrix ps c4
// @register NearFarZRange ps c8
// @register ScreenSize ps c9
// @register FogParams ps c10
// @register Viewport ps c11
// @register TexDepth ps s0
#ifdef D3D_VS
void VShader()
{
    float depth = max(-d3d_POSITION0.z, 0.0);
    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);
}
#endif
#ifdef D3D_PS
uniform sampler2D d3d_s0;

float viewDepth(float d)
{
#ifdef _NATIVEDEPTH
    return PC(8).z / (PC(8).y + d * PC(8).w);
#else
    return min(d, 1.0) * PC(8).y;
#endif
}

void PShader()
{
    float z = viewDepth(texture(d3d_s0, gl_FragCoord.xy * PC(9).zw).r);
    // The view ray whose part along the view direction is 1, into the world; pixel
    // centres lie at whole coordinates, as the frame's geometry places them. The
    // ray goes through the pixel's place on the picture ("Viewport": its size and
    // top left corner as fractions of the target's), which the projection fills.
    vec2 s = ((gl_FragCoord.xy - 0.5) * PC(9).zw - PC(11).zw) / PC(11).xy;
    vec2 ndc = vec2(s.x * 2.0 - 1.0, 1.0 - s.y * 2.0);
    vec3 v = vec3((ndc.x + PC(4).z) / PC(4).x, (ndc.y + PC(5).z) / PC(5).y, -1.0);
    vec3 ray = v.x * PC(1).xyz + v.y * PC(2).xyz + v.z * PC(3).xyz;
    float L = length(ray) * z;
    float x = PC(10).x * ray.z * z;  // a h
    float g = abs(x) < 1e-4 ? 1.0 - 0.5 * x : (1.0 - exp(-x)) / x;
    float tau = min(PC(10).y, 1e18) * min(L, 1e18) * min(g, 1e18);
    float amount = clamp(1.0 - exp2(-tau) - PC(10).w, 0.0, 1.0);
    d3d_COLOR0 = vec4(amount);
}
#endif
