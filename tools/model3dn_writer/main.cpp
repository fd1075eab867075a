// Writes 3DN model files from a text description, or generated sample models.
//
//   model3dn_writer <description.txt> <out.3dn>
//   model3dn_writer --sample <out.3dn> [meshes grid frames]
//   model3dn_writer --seeds <folder>        small generated files (fuzz seeds)
//   model3dn_writer --demo <out.3dn>        the demo model
//   model3dn_writer --crate <out.3dn>       the crate type the demo scene drops
//
// Description: one item per line, '#' starts a comment, names and texts with spaces in quotes.
//   record                 starts the next record (the lines before the first one fill record 0,
//                          the scene record)
//   list <name>            lists the current record in the scene list <name> ("node", "mesh", ...)
//   placeholder <name>     appends an entry without a record (-1) to the scene list <name>
//   <type> <field> <values...>
// Types: text, image (string image), i32, u16, float, float3, float4, quat, triangles, m3x3,
// m3x4 (12 floats each), m4x4 (12 floats each: 3x4 transforms stored as the file's 4x4 matrices),
// bytes (hex pairs), file (the bytes of a file, by path).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/model3dn_writer.h"

using ozra_test::Writer3DN;

namespace {

std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '#') break;
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string t;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                t += line[i];
            }
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) t += line[i++];
        }
        out.push_back(t);
    }
    return out;
}

bool numbers(const std::vector<std::string>& t, std::size_t multiple, std::vector<double>& out, std::string& error)
{
    for (std::size_t i = 2; i < t.size(); ++i) {
        char* end = nullptr;
        double v = std::strtod(t[i].c_str(), &end);
        if (end == t[i].c_str() || *end) {
            error = "not a number: " + t[i];
            return false;
        }
        out.push_back(v);
    }
    if (out.size() % multiple) {
        error = "expected a multiple of " + std::to_string(multiple) + " values";
        return false;
    }
    return true;
}

template <class T>
std::vector<T> records(const std::vector<double>& v)
{
    constexpr std::size_t n = sizeof(T) / 4;
    std::vector<T> out(v.size() / n);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float f[n];
        for (std::size_t k = 0; k < n; ++k) f[k] = float(v[i * n + k]);
        std::memcpy(&out[i], f, sizeof(T));
    }
    return out;
}

// Adds one field line to the record; false with an error text when the line is wrong.
bool addField(Writer3DN::Record& r, const std::vector<std::string>& t, std::string& error)
{
    const std::string& type = t[0];
    const std::string& name = t[1];
    std::vector<double> v;
    if (type == "text" || type == "image") {
        std::string s = t.size() > 2 ? t[2] : "";
        if (type == "text") r.text(name, s);
        else r.stringImage(name, s);
        return true;
    }
    if (type == "bytes") {
        Writer3DN::Bytes b;
        for (std::size_t i = 2; i < t.size(); ++i) b.push_back(uint8_t(std::strtoul(t[i].c_str(), nullptr, 16)));
        r.bytes(name, b);
        return true;
    }
    if (type == "file") {
        std::ifstream in(t.size() > 2 ? t[2] : "", std::ios::binary);
        if (!in) {
            error = "cannot read " + (t.size() > 2 ? t[2] : std::string("(no path)"));
            return false;
        }
        r.bytes(name, Writer3DN::Bytes(std::istreambuf_iterator<char>(in), {}));
        return true;
    }
    static const std::pair<const char*, std::size_t> multiples[] = {
        {"i32", 1}, {"u16", 1}, {"float", 1}, {"float3", 3}, {"float4", 4}, {"quat", 4},
        {"triangles", 3}, {"m3x3", 9}, {"m3x4", 12}, {"m4x4", 12}};
    std::size_t multiple = 0;
    for (auto& m : multiples)
        if (type == m.first) multiple = m.second;
    if (!multiple) {
        error = "unknown type " + type;
        return false;
    }
    if (!numbers(t, multiple, v, error)) return false;
    if (type == "i32") {
        std::vector<int32_t> a(v.begin(), v.end());
        r.i32Array(name, a);
    } else if (type == "u16") {
        std::vector<uint16_t> a(v.begin(), v.end());
        r.u16Array(name, a);
    } else if (type == "float") {
        r.floatArray(name, std::vector<float>(v.begin(), v.end()));
    } else if (type == "float3") {
        r.float3Array(name, records<Ozra::float3>(v));
    } else if (type == "float4") {
        r.float4Array(name, records<Ozra::float4>(v));
    } else if (type == "quat") {
        r.quatArray(name, records<Ozra::quat>(v));
    } else if (type == "triangles") {
        std::vector<std::array<int32_t, 3>> a(v.size() / 3);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = {int32_t(v[3 * i]), int32_t(v[3 * i + 1]), int32_t(v[3 * i + 2])};
        r.triangles(name, a);
    } else if (type == "m3x3") {
        r.float3x3Array(name, records<Ozra::float3x3>(v));
    } else if (type == "m3x4") {
        r.matrix3x4Array(name, records<Ozra::float3x4>(v));
    } else {
        r.matrixArray(name, records<Ozra::float3x4>(v));
    }
    return true;
}

bool writeFile(const std::string& path, const Writer3DN::Bytes& bytes)
{
    return ozra_writers::writeFile(path, bytes, "model3dn_writer");
}

int usage()
{
    std::fprintf(stderr,
                 "usage: model3dn_writer <description.txt> <out.3dn>\n"
                 "       model3dn_writer --sample <out.3dn> [meshes grid frames]\n"
                 "       model3dn_writer --seeds <folder>\n"
                 "       model3dn_writer --demo <out.3dn>\n"
                 "       model3dn_writer --crate <out.3dn>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string first = argv[1];
    if (first == "--sample") {
        int meshes = argc > 3 ? std::atoi(argv[3]) : 2, grid = argc > 4 ? std::atoi(argv[4]) : 2;
        int frames = argc > 5 ? std::atoi(argv[5]) : 10;
        if (meshes < 1 || grid < 1 || frames < 2) return usage();
        return writeFile(argv[2], ozra_test::sampleModel3DN(meshes, grid, frames).bytes()) ? 0 : 1;
    }
    if (first == "--demo") return writeFile(argv[2], ozra_test::demoModel3DN().bytes()) ? 0 : 1;
    if (first == "--crate") return writeFile(argv[2], ozra_test::crateModel3DN().bytes()) ? 0 : 1;
    if (first == "--seeds") {
        const auto seeds = ozra_test::sampleSeeds3DN();
        for (std::size_t k = 0; k < seeds.size(); ++k)
            if (!writeFile(std::string(argv[2]) + "/seed" + std::to_string(k) + ".3dn", seeds[k])) return 1;
        return 0;
    }

    std::ifstream in(first);
    if (!in) {
        std::fprintf(stderr, "model3dn_writer: cannot read %s\n", first.c_str());
        return 1;
    }
    Writer3DN w;
    Writer3DN::Record* current = &w.scene();
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        auto t = tokens(line);
        if (t.empty()) continue;
        std::string error;
        if (t[0] == "record" && t.size() == 1) {
            current = &w.add();
        } else if ((t[0] == "list" || t[0] == "placeholder") && t.size() == 2) {
            if (t[0] == "placeholder") w.listed(t[1], -1);
            else if (current->index() == 0) error = "the scene record cannot be listed";
            else w.listed(t[1], current->index());
        } else if (t.size() < 2) {
            error = "expected <type> <field> <values...>";
        } else {
            addField(*current, t, error);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s\n", first.c_str(), lineNumber, error.c_str());
            return 1;
        }
    }
    return writeFile(argv[2], w.bytes()) ? 0 : 1;
}
