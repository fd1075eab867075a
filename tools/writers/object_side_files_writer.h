// The side files of an extended object type: its events file (the model path + "ss") and the
// folder's "info.lod", written as text in UTF-8 or UTF-16 with a byte-order mark, and sample
// lines of every form the readers take, over a small model with known layers and nodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/loader/loader.h"
#include "tools/writers/xdn_writer.h"

namespace ozra_writers {

// The lines joined by "\r\n", with a last line break; UTF-16 LE with its mark when wide.
inline std::vector<uint8_t> sideFileBytes(const std::vector<std::string>& lines, bool wide = false)
{
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    std::vector<uint8_t> out;
    if (!wide) return std::vector<uint8_t>(text.begin(), text.end());
    out = {0xFF, 0xFE};
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

// The level-of-detail lines of the wall and door model.
inline std::vector<std::string> sampleLodLines() { return {"_lod1 = 40", "_lod2=80"}; }

// Animation lines at 30 frames per second: idle 0 to 60, static open 60 to 94.5.
inline std::vector<std::string> sampleAnimationLines()
{
    return {"#(\"idle\",0.00.00,0.02.00)", "#(\"open\",0.02.00,0.03.15)STATIC"};
}

// One event line of each form.
inline std::vector<std::string> sampleEventLines()
{
    return {
        "idle#0#show#layer#wall#_EMPTY_STRING_#nothing",
        "idle#1500#steps#sound#2#step1#step2#VMIN:0.4#VMAX:0.8#UnknownNode#1#x#100#2#30#0",
        "idle#200#hum#sound#hum#PERIOD:2#bulb FLARE(glow,1)#0.5#3d#1#0#0#1#0#1#0#2#0#0#1#3#10#5#40#2#1.5",
        "idle#300#puff#particle#sparks#UnknownNode#1#2#3#200",
        "idle#400#ring#particle_v2#sparks#body#1#1#1#1#0.5#1#0#0#0#0#1#0#0#0#0#1#0#500#PARTICLES:1;1;1;500;2;1;1;1000",
        "idle#500#cloud#particle_v2#sparks#UnknownNode#1#1#1#2#1#2#3",
        "idle#600#plain#particle#missing#UnknownNode#1#1#1#0#PARTICLES:1;1;1",
        "idle#700#fast#speed#0.3",
        "idle#800#fade#sound_change#steps#0#0#1",
        "//idle#900#off#sound#step1#UnknownNode#1#x",
        "nowhere#100#lost#speed#2",
    };
}

// The model the samples name: layers wall_lod1, wall_lod2, door; light nodes "body" (layer 0),
// "bulb FLARE(glow,1)" (layer 1) and "knob" (layer 2); frames at 30 per second.
inline std::vector<uint8_t> sideFileModel(float frames = 100.0f, float fps = 30.0f)
{
    ozra_test::WriterXDN w;
    w.onSceneInfo(std::vector<LoaderProperty>{LoaderProperty::makeFloat("frames_3dn", frames),
                                              LoaderProperty::makeFloat("fps_3dn", fps)});
    for (const char* name : {"wall_lod1", "wall_lod2", "door"})
        w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", name)});
    const char* nodes[] = {"body", "bulb FLARE(glow,1)", "knob"};
    for (int i = 0; i < 3; ++i) {
        LoaderLight light;
        light.properties =
            std::vector<LoaderProperty>{LoaderProperty("name", nodes[i]), LoaderProperty::makeInt("layer", i)};
        w.onLight(light);
    }
    return w.bytes();
}

}  // namespace ozra_writers
