// Generates COLLADA documents: a grid mesh of a chosen size with positions, normals and texture
// coordinates, two materials, a node library and a visual scene that instances the mesh twice.
#pragma once

#include <cstdio>
#include <string>

namespace ozra_test {

// A grid of n x n quads (2 n^2 triangles) in the geometry "grid".
inline std::string sampleDocumentDAE(int n = 2)
{
    std::string pos, nrm, uv, p;
    char number[64];
    // The space after each number separates the list's entries, so calls can simply follow one
    // another.
    auto add = [&](std::string& to, float v) {
        std::snprintf(number, sizeof number, "%g ", double(v));
        to += number;
    };
    // n quads need n + 1 points a side; n = 2 gives 9 points. n must be at least 1, as the texture
    // coordinates divide by it.
    const int side = n + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Heights step through 0, 0.25 and 0.5 so the grid is not flat: point (1, 1) lies at
            // 0.25 and (2, 1) at 0.5.
            add(pos, float(x)), add(pos, float(y)), add(pos, float((x * y) % 3) * 0.25f);
            add(uv, float(x) / float(n)), add(uv, float(y) / float(n));
        }
    // Just two normals, up and down, which the triangles pick by index.
    nrm = "0 0 1 0 0 -1 ";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // a to d are the quad's corners in the row-by-row point order; for n = 2 the first
            // quad has a = 0, b = 1, c = 3, d = 4. k alternates like a chessboard, so neighbouring
            // quads use opposite normals.
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1, k = (x + y) % 2;
            // Each corner writes position, normal and texture coordinate indices, in the order of
            // the inputs' offsets 0, 1 and 2 below. Positions and texture coordinates were added
            // together, so they share v; the first triangle reads "0 0 0 1 0 1 4 0 4".
            for (int v : {a, b, d, a, d, c}) p += std::to_string(v) + " " + std::to_string(k) + " " + std::to_string(v) + " ";
        }
    const std::string vertexCount = std::to_string(side * side);
    // count is the number of elements, not floats: 9 positions of stride 3 give an array count of
    // 27. Each character of params names one component, so its length must equal stride.
    auto source = [&](const char* id, const std::string& numbers, const std::string& count, int stride, const char* params) {
        std::string s = std::string("<source id=\"") + id + "\"><float_array id=\"" + id + "-array\" count=\"" +
                        std::to_string(std::stoi(count) * stride) + "\">" + numbers +
                        "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" + count +
                        "\" stride=\"" + std::to_string(stride) + "\">";
        for (const char* c = params; *c; ++c) s += std::string("<param name=\"") + *c + "\" type=\"float\"/>";
        return s + "</accessor></technique_common></source>\n";
    };
    // Matrices are written row by row with the translation in the last column. Yard moves its grid
    // 100 along x; Gate sits inside it and brings in the post, raised by 50, so the second grid
    // lands at (100, 0, 50). Only Yard's own instance binds the symbol "top" to a material.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">\n<asset><unit name=\"centimeter\" meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n"
           "<library_materials><material id=\"stone-id\" name=\"stone\"/><material id=\"moss-id\" name=\"moss\"/>"
           "</library_materials>\n<library_geometries><geometry id=\"grid\" name=\"grid\"><mesh>\n" +
           source("grid-pos", pos, vertexCount, 3, "XYZ") + source("grid-nrm", nrm, "2", 3, "XYZ") +
           source("grid-uv", uv, vertexCount, 2, "ST") +
           "<vertices id=\"grid-verts\"><input semantic=\"POSITION\" source=\"#grid-pos\"/></vertices>\n"
           "<triangles material=\"top\" count=\"" + std::to_string(2 * n * n) +
           "\"><input semantic=\"VERTEX\" source=\"#grid-verts\" offset=\"0\"/>"
           "<input semantic=\"NORMAL\" source=\"#grid-nrm\" offset=\"1\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#grid-uv\" offset=\"2\" set=\"1\"/>\n<p>" + p +
           "</p></triangles>\n</mesh></geometry></library_geometries>\n"
           "<library_nodes><node id=\"post-id\" name=\"Post\"><matrix>1 0 0 0 0 1 0 0 0 0 1 50 0 0 0 1</matrix>"
           "<instance_geometry url=\"#grid\"/></node></library_nodes>\n"
           "<library_visual_scenes><visual_scene id=\"Scene\">\n<node id=\"yard\" name=\"Yard\">"
           "<matrix>1 0 0 100 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
           "<instance_geometry url=\"#grid\"><bind_material><technique_common>"
           "<instance_material symbol=\"top\" target=\"#stone-id\"/></technique_common></bind_material></instance_geometry>"
           "<node name=\"Gate\"><instance_node url=\"#post-id\"/></node></node>\n"
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#Scene\"/></scene>\n</COLLADA>\n";
}

}  // namespace ozra_test
