// The demo level's animated lamp, an extended object: its model (a post in two level-of-detail
// layers, a glowing shade and the bulb's light with a flare on the "light_on" layer, a two-second
// clip), its events file, its "info.lod" and its material library with two one-colour textures.
// levelgen writes the lamp as an object type of the assets folder (data/assets/lamp); the sparks
// effect its particle event plays is written by hand in the level folder's particle effects
// (data/levels/level01/particle/sparks); the tests read them there or from memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/object_side_files_writer.h"

namespace ozra_writers {

// Where the lamp's type lies under data/, and the names its files use.
inline const char* kLampFolder = "assets/lamp";
inline const char* kLampModel = "assets/lamp/lamp.3dn";
inline const char* kLampSound = "lamp_buzz.wav";  // made by soundgen into data/sounds
inline constexpr float kLampFrames = 60.0f;        // two seconds at 30 per second
// The shade's colour (RGB) and where it sits: a box of side 0.6 about (0, 2, 0).
inline constexpr uint32_t kLampGlowRgb = 0xFFD060;
inline constexpr uint32_t kLampPostRgb = 0x404850;

// The model: layers "lamp_lod1", "lamp_lod2", "light_on"; nodes "post" (layer 0) and "post_far"
// (layer 1), a post 1.5 high; "shade" and the omni light "bulb FLARE(glow,1)" at (0, 2, 0)
// (layer 2), and "bulb", a small box inside the shade (layer 2); clip "loop" over the 60 frames.
// The materials' textures come from the library.
inline ozra_test::Writer3DN lampModel3DN()
{
    using ozra_test::translation3x4;
    ozra_test::Builder3DN b(kLampFrames, 30);
    const int postMaterial = b.material("lamp_post");
    const int glowMaterial = b.material("lamp_glow");

    Ozra::float3x4 post = translation3x4(0, 0.75f, 0);
    post.m[0] = post.m[10] = 0.2f;
    post.m[5] = 1.5f;
    Ozra::float3x4 shade = translation3x4(0, 2, 0);
    shade.m[0] = shade.m[5] = shade.m[10] = 0.6f;
    int postNode, farNode, shadeNode, bulbNode, bulb;
    auto& p = b.node("post", 0, postNode, 0).matrix("matrix", post);
    auto& f = b.node("post_far", 0, farNode, 1).matrix("matrix", post);
    auto& s = b.node("shade", 0, shadeNode, 2).matrix("matrix", shade);
    auto& l = b.node("bulb FLARE(glow,1)", 0, bulbNode, 2).matrix("matrix", translation3x4(0, 2, 0));
    p.i32("mesh", ozra_test::addTexturedBox(b, postNode, postMaterial));
    f.i32("mesh", ozra_test::addTexturedBox(b, farNode, postMaterial));
    s.i32("mesh", ozra_test::addTexturedBox(b, shadeNode, glowMaterial));
    b.add("light", bulb).i32("node", bulbNode).i32("is_omni", 1).float3Array("color", {{1, 0.8f, 0.4f}}).floatArray(
        "multiply", {1}).floatArray("far_atten_end", {6});
    l.i32("light", bulb);
    // The node at the bulb that scripts name: a small box inside the shade (a node without a mesh
    // or light has no instance to find).
    Ozra::float3x4 bulbBox = translation3x4(0, 2, 0);
    bulbBox.m[0] = bulbBox.m[5] = bulbBox.m[10] = 0.1f;
    int bulbHelper;
    auto& h = b.node("bulb", 0, bulbHelper, 2).matrix("matrix", bulbBox);
    h.i32("mesh", ozra_test::addTexturedBox(b, bulbHelper, glowMaterial));
    b.clip("loop", 0, int32_t(kLampFrames) - 1);
    b.layer("lamp_lod1");
    b.layer("lamp_lod2");
    b.layer("light_on");
    return b.w;
}

// "info.lod": logical layers "lamp" (lamp_lod1 to 40, lamp_lod2 to 80) and "light_on".
inline std::vector<std::string> lampLodLines() { return {"_lod1=40", "_lod2=80"}; }

// "lamp.3dnss": the looping animation "loop" (two seconds): the light off at its start and on at
// half a second with the sparks and the buzz at the bulb (3D, looped for 1.2 s); a speed change at
// one second; the buzz fades to 0.2 over half a second at 1.5 s and stops; a disabled spare click
// at 1.8 s.
inline std::vector<std::string> lampEventLines()
{
    return {
        "#(\"loop\",0.00.00,0.02.00)",
        "loop#0#off#layer#lamp",
        "loop#500#on#layer#lamp#light_on",
        "loop#500#sparks#particle_v2#sparks#bulb FLARE(glow,1)#1#1#1#1#0.3#1#0#0#0#0#1#0#0#0#0#1#0#800"
        "#PARTICLES:1;1;1;400;2;1;1;800",
        std::string("loop#500#buzz#sound#") + kLampSound +
            "#VMIN:0.5#VMAX:0.9#PERIOD:1#bulb FLARE(glow,1)#0.8#3d#1#0#0#0#0#1#0#0#0#0#1#0#50#2#30#1#1.2",
        "loop#1000#drift#speed#0.3",
        "loop#1500#hush#sound_change#buzz#0.2#0.5#1",
        "//loop#1800#spare#sound#click.wav#UnknownNode#1#x",
    };
}

// A one-colour 2 x 2 PNG.
inline std::vector<uint8_t> lampTexture(uint32_t rgb)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i)
        rgba.insert(rgba.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF});
    return Ozra::encodePngRgba(2, 2, rgba);
}

// Every file of the lamp, by its path from data/ (textures are named from there): the type's
// files in kLampFolder.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> lampFiles()
{
    const std::string folder = std::string(kLampFolder);
    MatLibFile library;
    for (const char* name : {"lamp_post", "lamp_glow"}) {
        MatLibMaterial m{name, 5, "", {{"shader", "mat_Common.fx"}}, {}};
        MatLibValue diffuse;
        diffuse.name = "TexDiffuse";
        diffuse.kind = 2;
        diffuse.path = folder + "/" + name + ".png";
        m.values.push_back(diffuse);
        library.materials.push_back(m);
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back(kLampModel, lampModel3DN().bytes());
    files.emplace_back(std::string(kLampModel) + "ss", sideFileBytes(lampEventLines()));
    files.emplace_back(folder + "/info.lod", sideFileBytes(lampLodLines()));
    files.emplace_back(folder + "/lamp.3dnmat", writeMaterialLibrary(library));
    files.emplace_back(folder + "/lamp_post.png", lampTexture(kLampPostRgb));
    files.emplace_back(folder + "/lamp_glow.png", lampTexture(kLampGlowRgb));
    return files;
}

}  // namespace ozra_writers
