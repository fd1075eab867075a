/*
 * Builds the text of a level map as a list of lines, in the current or the old format as chosen at
 * construction. The constructor puts down the header, each entry call appends its lines in call
 * order, and text() joins them. Old lights and objects keep values at fixed distances from their
 * type line, so filler pads them, while the current format packs the lines.
 */
#include "tools/writers/hf3map_writer.h"

#include <cstdio>

#include "tools/writers/source_data.h"

namespace ozra_writers {

std::vector<float> mapPlace(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

Hf3mapWriter::Hf3mapWriter(bool currentFormat, const std::vector<std::string>& layers) : current_(currentFormat)
{
    lines_.push_back(current_ ? "ver:Tharrow" : "map");
    // The old format's entries start at line 2; with a layers line (line 2) both start two later.
    if (!current_ || !layers.empty()) lines_.push_back("");
    // Without layers, entries start at index 1 in the current format and 2 in the old, counted
    // from 0.
    if (layers.empty()) return;
    std::string l = "layers;Scene";
    for (const std::string& name : layers) l += ";" + name;
    lines_.push_back(l);
    if (!current_) lines_.push_back("");
}

void Hf3mapWriter::number(float v)
{
    char text[32];
    // "%g" keeps six significant digits and drops trailing zeros: 10.0f becomes "10", 0.1f "0.1".
    std::snprintf(text, sizeof text, "%g", double(v));
    lines_.push_back(text);
}

void Hf3mapWriter::numbers(const std::vector<float>& v)
{
    for (float f : v) number(f);
}

void Hf3mapWriter::end()
{
    // A blank line closes an entry in the current format only; old entries follow each other
    // directly.
    if (current_) lines_.push_back("");
}

void Hf3mapWriter::light(const MapLightLines& l)
{
    const size_t first = lines_.size();
    lines_.push_back(l.spot ? "1" : "0");
    lines_.push_back(l.name);
    numbers(l.transform);
    // The old format keeps its values at fixed offsets from the type line, with filler between.
    const auto at = [&](size_t offset, float v) {
        if (!current_)
            while (lines_.size() < first + offset) lines_.push_back("-");
        number(v);
    };
    // Type, name and a twelve-number transform take 14 lines, so the range follows at offset 14 in
    // the current format, and after four fillers at 18 in the old.
    at(18, l.range);
    at(24, l.intensity);
    at(30, l.red);
    at(35, l.green);
    at(40, l.blue);
    if (l.spot) {
        at(45, l.innerAngle);
        at(50, l.outerAngle);
        at(55, float(l.shadowFlag));
    } else {
        at(45, float(l.shadowFlag));
    }
    // The old format drops the options and pads the entry to a fixed length: 61 lines for a spot
    // light, 50 otherwise.
    if (current_) {
        for (const std::string& option : l.options) lines_.push_back(option);
    } else {
        while (lines_.size() < first + (l.spot ? 61 : 50)) lines_.push_back("-");
    }
    end();
}

void Hf3mapWriter::object(const MapObjectLines& o)
{
    const size_t first = lines_.size();
    lines_.push_back(std::to_string(o.type));
    lines_.push_back(o.name);
    if (current_) {
        if (!o.aiGroupLine.empty()) lines_.push_back(o.aiGroupLine);
        if (!o.aiScriptLine.empty()) lines_.push_back(o.aiScriptLine);
        numbers(o.transform);
        lines_.push_back(o.typeName);
        if (!o.layerLine.empty()) lines_.push_back(o.layerLine);
        end();
        return;
    }
    // The AI and layer lines are left out here; after 14 lines, seven fillers bring the type name
    // to offset 21.
    numbers(o.transform);
    while (lines_.size() < first + 21) lines_.push_back("-");
    lines_.push_back(o.typeName);
}

void Hf3mapWriter::construct(const std::string& name, const std::string& file, const std::string& set,
                             const std::vector<float>& transform)
{
    lines_.push_back("3");
    lines_.push_back(name);
    lines_.push_back(file);
    lines_.push_back(set);
    numbers(transform);
    end();
}

void Hf3mapWriter::volume(const MapVolumeLines& v)
{
    lines_.push_back(std::to_string(v.type));
    lines_.push_back(v.name);
    numbers(v.transform);
    number(v.height);
    numbers(v.outline);
    // The outline is written without a count, and this blank line follows it in both formats.
    lines_.push_back("");
}

std::string Hf3mapWriter::text(size_t cut) const
{
    std::string out;
    // cut counts lines, not bytes: 0 gives an empty text, and a cut past the end gives the whole
    // map.
    for (size_t i = 0; i < lines_.size() && i < cut; ++i) out += lines_[i] + "\n";
    return out;
}

std::string demoLevelMap() { return sourceDataText("levels/level01/level01.hf3map"); }

std::string demoLevelMapOldFormat() { return sourceDataText("levels/level01/level01_old.hf3map"); }

std::string stackConstruct() { return sourceDataText("assets/stack.cnst"); }

}  // namespace ozra_writers
