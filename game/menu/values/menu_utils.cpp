/*
 * Converts rectangles into frame coordinates, splits and rebuilds menu transforms, widens byte
 * text, and lists folders or reads lines through the engine's file layer. The functions share no
 * state and need no order of calls. A transform edited by parts goes through
 * decomposeMenuTransform and back through composeMenuTransform, both holding the rotation row by
 * row.
 */
#include "game/menu/values/menu_utils.h"

#include <algorithm>
#include <cmath>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/text_reader.h"

MenuRect rectInFrame(const MenuRect& f, const MenuRect& r)
{
    float hw = f.width * 0.5f;
    float hh = f.height * 0.5f;
    // The centre is taken before a zero half size becomes 1, since that 1 is only a divisor. In
    // the frame {0, 0, 4, 2} the rectangle {1, 0, 2, 1} gives {-0.5, -1, 1, 1}.
    const float cx = f.x + hw;
    const float cy = f.y + hh;
    if (hw == 0.0f) hw = 1.0f;
    if (hh == 0.0f) hh = 1.0f;
    return {(r.x - cx) / hw, (r.y - cy) / hh, r.width / hw, r.height / hh};
}

void decomposeMenuTransform(const Ozra::float3x4& m, float scale[3], float rotation[9], float translation[3])
{
    for (int j = 0; j < 3; ++j) {
        const float length = std::sqrt(m(0, j) * m(0, j) + m(1, j) * m(1, j) + m(2, j) * m(2, j));
        // A length is never negative, so a mirrored axis keeps its sign in the rotation.
        scale[j] = length;
        for (int row = 0; row < 3; ++row)
            rotation[row * 3 + j] = length == 0.0f ? (row == j ? 1.0f : 0.0f) : m(row, j) / length;
        translation[j] = m(j, 3);
    }
}

Ozra::float3x4 composeMenuTransform(const float scale[3], const float rotation[9], const float translation[3])
{
    Ozra::float3x4 m{};
    for (int row = 0; row < 3; ++row) {
        for (int j = 0; j < 3; ++j) m(row, j) = rotation[row * 3 + j] * scale[j];
        m(row, 3) = translation[row];
    }
    return m;
}

std::u16string narrowToWide(const std::string& text)
{
    std::u16string out(text.size(), u'\0');
    // Without the cast a signed char holding 0xE9 would widen to 0xFFE9.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

std::vector<std::string> listFolder(const std::string& folder, const std::string& pattern, bool includeFiles,
                                    bool includeFolders)
{
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory(folder, entries);
    const bool everything = pattern.empty() || pattern == "*" || pattern == "*.*";
    const std::string ending = everything ? std::string() : pattern.substr(1);
    std::vector<std::string> out;
    for (const Ozra::DirEntry& e : entries) {
        if (!everything && (e.name.size() <= ending.size() || !e.name.ends_with(ending))) continue;
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.kind == 1 ? !includeFolders : !includeFiles) continue;
        // No separator is added, so folder must end with one.
        out.push_back(folder + e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void readWideLines(const std::string& path, std::vector<std::u16string>& out)
{
    Ozra::TextReader reader;
    if (!reader.openPath(path, Ozra::TextReader::kUtf8)) return;
    std::u16string line;
    while (!reader.atEnd()) out.push_back(reader.readLine(line));
    reader.close();
}
