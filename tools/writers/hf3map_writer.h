// Level maps ("hf3map") and construct files (".cnst") for the demo level, the tests and the fuzz
// seeds. A writer collects the map's lines entry by entry; text() can cut the file at any line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ozra_writers {

// Twelve numbers, three rows of (x, y, z, translation): the identity moved to (x, y, z).
std::vector<float> mapPlace(float x, float y, float z);

struct MapLightLines {
    bool spot = false;
    std::string name;
    std::vector<float> transform = mapPlace(0, 0, 0);
    float range = 10.0f;
    float intensity = 1.0f;
    float red = 1.0f, green = 1.0f, blue = 1.0f;
    float innerAngle = 0.5f, outerAngle = 0.8f;  // spot lights
    int shadowFlag = 0;                          // old format: the shadow-off flag
    std::vector<std::string> options;            // current format: keyed lines, flare name and scale
};

struct MapObjectLines {
    std::string name;
    std::string typeName;
    std::string aiGroupLine;   // the whole line, e.g. "AI_GROUP:crates"; empty: none
    std::string aiScriptLine;  // e.g. "AI_SCRIPT:crate"; empty: none
    std::vector<float> transform = mapPlace(0, 0, 0);
    std::string layerLine;     // e.g. "SCENE_LAYER:1"; empty: none
    int type = 2;              // the old format also places type 3
};

struct MapVolumeLines {
    int type = 4;  // 4 zone, 5 portal volume, 6 marked portal volume, 7 occluder
    std::string name;
    std::vector<float> transform = mapPlace(0, 0, 0);
    float height = 3.0f;
    std::vector<float> outline;  // x, y pairs
};

class Hf3mapWriter {
public:
    // The current format starts with "ver:Tharrow"; layers (empty: no layers line) follow on
    // line 2 after "layers;Scene".
    explicit Hf3mapWriter(bool currentFormat, const std::vector<std::string>& layers = {});

    void light(const MapLightLines& l);
    void object(const MapObjectLines& o);
    void construct(const std::string& name, const std::string& file, const std::string& set,
                   const std::vector<float>& transform);
    void volume(const MapVolumeLines& v);
    void line(const std::string& text) { lines_.push_back(text); }

    // The lines before cut (all by default), each ended by "\n".
    std::string text(size_t cut = SIZE_MAX) const;
    size_t lineCount() const { return lines_.size(); }

private:
    void number(float v);
    void numbers(const std::vector<float>& v);
    void end();

    bool current_;
    std::vector<std::string> lines_;
};

// The bundled map files, read from the source tree's data/ (written by hand).
// The demo level's map: ground, crates, the lamp, the scripted crate, a point light with a layer,
// fade distances and a flare, a spot light, the construct "stack", a zone and an occluder, with the
// layers "Street" and "Roof"; last the harpoon range's wall, barrel and bush
// (projectile_content_writer.h).
std::string demoLevelMap();
// The same level in the old format (no constructs, no optional lines, no harpoon range).
std::string demoLevelMapOldFormat();
// "data/assets/stack.cnst": the sets "stdc" (three crates) and "tall" (five).
std::string stackConstruct();

}  // namespace ozra_writers
