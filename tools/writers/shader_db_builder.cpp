/*
 * Turns an effect source and a pair of entry names into one database program. addProgram loads the
 * source through a cache, checks that both entries exist, and reads the register annotations. It
 * then lays the registers out in the order of the parameter chain and hands the key, both stage
 * blobs and the register table to the writer. Failures found before that point set error_ and add
 * nothing.
 */
#include "tools/writers/shader_db_builder.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace Ozra {

namespace {

std::string lowerCase(std::string s)
{
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An entry point is a function of the source: "void Name(".
bool hasFunction(const std::string& source, const std::string& name)
{
    // The name is pasted into the pattern, so it must be a plain identifier. The bracket required
    // after it keeps "Main" from matching "void MainGlow(".
    return std::regex_search(source, std::regex("\\bvoid\\s+" + name + "\\s*\\("));
}

}  // namespace

std::string ShaderDbBuilder::stageBlob(bool vertex, const std::string& source, const std::string& entry,
                                       const std::vector<Ozra_render::ShaderDefine>& defines)
{
    // Both stages get the same source; the D3D_VS or D3D_PS define selects the part that applies,
    // so it has to come before the source.
    std::string blob = vertex ? "//!d3dsh vs 1\n#define D3D_VS 1\n" : "//!d3dsh ps 1\n#define D3D_PS 1\n";
    for (const Ozra_render::ShaderDefine& d : defines) {
        // Names with "__" are reserved in GLSL: such a define only names the variant.
        if (d.name.find("__") != std::string::npos) continue;
        blob += "#define " + d.name + (d.value.empty() ? "" : " " + d.value) + "\n";
    }
    // GLSL starts at main, so the macro renames the chosen entry and one source can hold many. The
    // #line directive keeps the lines added above out of the reported line numbers.
    blob += "#define " + entry + " main\n#line 1\n";
    blob += source;
    return blob;
}

EffectRegisters ShaderDbBuilder::readRegisters(const std::string& source)
{
    EffectRegisters r;
    // The letter before the number is matched but not kept: "// @register Tint ps c7" and the same
    // line with s7 both store 7 under "Tint" in the pixel table. A later annotation for the same
    // name and stage replaces the earlier one.
    static const std::regex annotation(R"(//\s*@register\s+(\w+)\s+(vs|ps)\s+[cs](\d+))");
    for (std::sregex_iterator it(source.begin(), source.end(), annotation), end; it != end; ++it) {
        auto& table = (*it)[2] == "vs" ? r.vertex : r.pixel;
        table[(*it)[1]] = int16_t(std::stoi((*it)[3]));
    }
    return r;
}

const std::string* ShaderDbBuilder::source(const std::string& file)
{
    const std::string name = lowerCase(file);
    auto it = sources_.find(name);
    if (it != sources_.end()) return &it->second;
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    // A failed read isn't cached, so a later call tries the file again.
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    // Elements of a std::map stay in place when others are added, so the returned pointer remains
    // valid after further sources are loaded.
    return &(sources_[name] = text.str());
}

bool ShaderDbBuilder::addProgram(const std::string& file, const std::string& vertexEntry,
                                 const std::string& pixelEntry, const std::vector<Ozra_render::ShaderDefine>& defines,
                                 const Ozra_render::ShaderParamEntry* chain)
{
    const std::string* text = source(file);
    if (!text) {
        error_ = "cannot read " + folder_ + "/" + lowerCase(file);
        return false;
    }
    for (const std::string* entry : {&vertexEntry, &pixelEntry}) {
        if (!hasFunction(*text, *entry)) {
            error_ = file + ": no entry point " + *entry;
            return false;
        }
    }
    const EffectRegisters registers = readRegisters(*text);
    // Each chain entry fills the element its index names, so indices must lie below the chain
    // length. A parameter with no annotation for a stage gets -1 there.
    std::vector<ShaderDbConstant> constants(size_t(Ozra_render::chainLength(chain)), ShaderDbConstant{-1, -1});
    for (const Ozra_render::ShaderParamEntry* e = chain; e; e = e->next) {
        auto vs = registers.vertex.find(e->name);
        auto ps = registers.pixel.find(e->name);
        constants[size_t(e->index)] = {vs != registers.vertex.end() ? vs->second : int16_t(-1),
                                       ps != registers.pixel.end() ? ps->second : int16_t(-1)};
    }
    std::string key;
    Ozra_render::buildShaderKey(key, file, vertexEntry, pixelEntry, defines, chain);
    writer_.add(key, stageBlob(true, *text, vertexEntry, defines), stageBlob(false, *text, pixelEntry, defines),
                constants);
    return true;
}

}  // namespace Ozra
