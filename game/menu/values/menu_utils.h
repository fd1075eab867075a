// Free helpers the menu's parts share: rectangles in screen units and frames,
// menu transforms, narrow and wide text, and two file helpers.
//
// Screen units: the origin is the centre of the layout document, one unit is half
// its height, y grows downward and x spans plus or minus width / height.
#pragma once

#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/core/maths/maths.h"

// x, y (top-left corner), width and height.
struct MenuRect {
    float x, y, width, height;
};

// r relative to the frame f, in which f spans -1 to +1 on both axes. A frame of zero
// width or height divides that axis by 1.
MenuRect rectInFrame(const MenuRect& f, const MenuRect& r);

// The four corners of r at depth z through m, in the order top-left, top-right,
// bottom-right, bottom-left, with a simple perspective about the rectangle's centre:
// each corner moves toward the centre by its transformed depth + 1 (0.01 for a depth of
// exactly -1). Only x and y of each vertex are written.
inline void projectRectCorners(const Ozra::float3x4& m, Ozra::float2 (&out)[4], const MenuRect& r, float z)
{
    // m·(p, 1) written out (as float3x4::transformPoint has it), in line: text draws this for every glyph.
    const float* a = m.m;
    const auto transform = [a](float x, float y, float w) {
        return Ozra::float3{a[0] * x + a[1] * y + a[2] * w + a[3], a[4] * x + a[5] * y + a[6] * w + a[7],
                            a[8] * x + a[9] * y + a[10] * w + a[11]};
    };
    const float xs[4] = {r.x, r.x + r.width, r.x + r.width, r.x};
    const float ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    const Ozra::float3 c = transform(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        const Ozra::float3 q = transform(xs[i], ys[i], z);
        const float d = q.z == -1.0f ? q.z + 1.01f : q.z + 1.0f;
        out[i].x = (q.x - c.x) / d + c.x;
        out[i].y = (q.y - c.y) / d + c.y;
    }
}
template <class Vertex>
void projectRectCorners(const Ozra::float3x4& m, Vertex (&vertices)[4], const MenuRect& r, float z)
{
    Ozra::float2 xy[4];
    projectRectCorners(m, xy, r, z);
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = xy[i].x;
        vertices[i].y = xy[i].y;
    }
}

// Scale = the lengths of the three axis columns, rotation (rows) = the columns divided by
// them, translation = the fourth column. A column of length 0 gives scale 0 and its unit axis.
void decomposeMenuTransform(const Ozra::float3x4& m, float scale[3], float rotation[9], float translation[3]);
// The inverse of decomposeMenuTransform: column j = rotation column j times scale[j].
Ozra::float3x4 composeMenuTransform(const float scale[3], const float rotation[9], const float translation[3]);

// A copy with A to Z lowered (the engine's toLower under the menu's name).
inline std::string menuToLower(const std::string& text) { return Ozra::toLower(text); }
// One wide character per byte; bytes 128 to 255 keep their code (Latin-1).
std::u16string narrowToWide(const std::string& text);
// The low byte of each wide character (the engine's wideToNarrow under the menu's name).
inline std::string menuWideToNarrow(const std::u16string& text) { return Ozra::wideToNarrow(text); }

// The folder's entries (disk, then the archives) whose names fit pattern, as folder + name,
// sorted byte-wise. "*", "*.*" and "" fit every name; otherwise the pattern less its first
// character must end a longer name. Names starting with "." are left out.
std::vector<std::string> listFolder(const std::string& folder, const std::string& pattern, bool includeFiles,
                                    bool includeFolders);

// Appends every line of a UTF-8 file (mark optional), empty ones included. A file that does
// not open, or whose mark names another encoding, appends nothing.
void readWideLines(const std::string& path, std::vector<std::u16string>& out);
