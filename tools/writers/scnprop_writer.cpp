#include "tools/writers/scnprop_writer.h"

namespace ozra_writers {

std::string scnpropDay()
{
    return "// daylight\n"
           "sun 1.0 0.95 0.85 1 1 30 30 300 4 1 1.2 1 0.3 0.35 0.45 0.4\n"
           "range 0.1 2500\n"
           "lod_multiplier 1\n"
           "overlay \"/levels/level01/postprocess.png\"\n"
           // Listed first: the frame runs a look's effects last-added-first, so the colour correction
           // grades the picture after every other post effect (the glow's bright pass reads "HDR color").
           // Its exposure brightens a dark picture at most 3.2 times: a scene mostly under black fog
           // keeps its lit parts in their colours instead of saturating them. The target is that of a
           // picture whose glow is in the HDR image, not added after the grading.
           "FX ColorCorrection color_cube tx \"/textures/warm_cube.dds\" HDR.enabled 1 0 0 0 HDR.half_time 0.5 0 0 0 "
           "HDR.target_luminance 0.22 0 0 0 HDR.min_luminance 0.06875 0 0 0 HDR.max_luminance 10 0 0 0 HDR.power 1 0 0 0 "
           "FXAA.enabled 1 0 0 0\n"
           "FX Fog color 0.6 0.7 0.8 0 distance.enabled 1 0 0 0 distance.near 50 0 0 0 "
           "distance.far 2000 0 0 0 distance.max_amount 0.4 0 0 0\n"
           "FX Ambient color 0.25 0.25 0.3 0 vtx_amb_mul 1 0 0 0\n"
           // The bright pass reads the HDR picture before the exposure, where the lit parts stand well
           // above 1 (the spot's pool, the lamp): a little of their colour is a halo around them; more
           // veils the whole picture in their warm light and turns the crate's blue cells grey.
           "FX Glow multiplier 0.8 0 0 0 color 0.01 0 0 0 color_gamma 2 0 0 0 self 1 0 0 0 "
           "lightshafts 0.5 0 0 0 lightshafts.scale 4 0 0 0 scale 9 0 0 0\n"
           // Focused on the crate, 12.3 m before the demo camera; drawn before the colour correction.
           "FX DepthOfField focus_z 12.3 0 0 0 focal_length 1 0 0 0 dof_size 1 0 0 0\n"
           "FX MotionBlur2 scale 0.03 0 0 0 low_threshold 0.08 0 0 0 high_threshold 0.1 0 0 0\n";
}

std::string scnpropDusk()
{
    // The sun low ahead of the demo camera (behind the sky backdrop), so its flare and shafts show.
    // Grazing the ground, it adds little light to the scene; its colour is the shafts' colour, which
    // the glow adds to the HDR picture beside a fogged sky of about 0.8.
    return "// dusk\n"
           "sun 6 3.6 1.8 1 1 4 90\n"
           "range 0.1 1800\n"
           "lod_multiplier 0.8\n"
           // The exposure darkens the picture for at most a luminance of 0.5: the shafts filling the sky
           // brighten it rather than being taken back by the exposure. On the way from day, the
           // blended bound is far higher, and the brighter sun and the glow in the measured HDR picture
           // take the exposure down: the target keeps that picture's lit colours (the level's yellow
           // sign) as bright as they were when the glow was added after the grading.
           "FX ColorCorrection color_cube tx \"/textures/warm_cube.dds\" HDR.enabled 1 0 0 0 "
           "HDR.half_time 1 0 0 0 HDR.target_luminance 0.17 0 0 0 HDR.min_luminance 0.05 0 0 0 "
           "HDR.max_luminance 0.5 0 0 0 HDR.power 0.9 0 0 0 FXAA.enabled 1 0 0 0\n"
           "FX Fog color 0.8 0.5 0.4 0 distance.enabled 1 0 0 0 distance.near 20 0 0 0 "
           "distance.far 900 0 0 0 distance.max_amount 0.7 0 0 0\n"
           "FX Ambient color 0.2 0.12 0.1 0 vtx_amb_mul 0.8 0 0 0\n"
           "FX Glow multiplier 2 0 0 0 color 0.05 0 0 0 color_gamma 2.5 0 0 0 self 1 0 0 0 "
           "lightshafts 1 0 0 0 lightshafts.scale 5 0 0 0 scale 12 0 0 0\n"
           "FX MotionBlur2 scale 0.03 0 0 0 low_threshold 0.08 0 0 0 high_threshold 0.1 0 0 0\n";
}

std::vector<uint8_t> encodeText(const std::string& text, TextEncoding encoding)
{
    std::vector<uint8_t> out;
    const auto put = [&out](uint32_t c, int bytes, bool big) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
            out.push_back(uint8_t(c >> shift));
        }
    };
    const auto each = [&](int bytes, bool big) {
        put(0xFEFF, bytes, big);
        for (unsigned char c : text) put(c, bytes, big);
    };
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Mark:
        if (encoding == TextEncoding::Utf8Mark) out = {0xEF, 0xBB, 0xBF};
        for (unsigned char c : text) {
            if (c < 0x80) {
                out.push_back(c);
            } else {
                out.push_back(uint8_t(0xC0 | (c >> 6)));
                out.push_back(uint8_t(0x80 | (c & 0x3F)));
            }
        }
        break;
    case TextEncoding::Utf16LE: each(2, false); break;
    case TextEncoding::Utf16BE: each(2, true); break;
    case TextEncoding::Utf32LE: each(4, false); break;
    case TextEncoding::Utf32BE: each(4, true); break;
    }
    return out;
}

std::vector<ScnpropFile> levelScnpropFiles()
{
    const std::string day = scnpropDay();
    return {
        {"day.scnprop", encodeText(day, TextEncoding::Utf8)},
        {"dusk.scnprop", encodeText(scnpropDusk(), TextEncoding::Utf8)},
        {"day_utf16le.scnprop", encodeText(day, TextEncoding::Utf16LE)},
        {"day_utf16be.scnprop", encodeText(day, TextEncoding::Utf16BE)},
        {"day_utf32le.scnprop", encodeText(day, TextEncoding::Utf32LE)},
        {"day_utf32be.scnprop", encodeText(day, TextEncoding::Utf32BE)},
    };
}

}  // namespace ozra_writers
