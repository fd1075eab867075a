// The shader database tool: builds "shaders.cache" from the effect sources and
// a program list, or dumps a database.
//   shaderdb build <out.cache> <effect folder> <program list> [<data folder>]
//   shaderdb dump <file.cache>
// The program list names the engine's records (one per line, with the variant
// indices of a variant cache as numbers, ranges a-b, "all", or "materials":
// the material-pass variants of the bundled materials) and the device
// capabilities that give the global defines ("capabilities name=value ..."),
// and materials: "material <shader> <permutations>" (a material built from
// the shader alone, its programs of the permutations given), or "materials"
// (every permutation in use of every bundled material).
//
// The bundled materials are those the content can build: one from each
// declaration of the effect folder's "materials/" alone (the device's fallback
// and the object loader's model materials, whose records name no other key),
// and every material of the material libraries ("*.3dnmat") under the data
// folder, read and built as the engine reads and builds them, with their
// textures loaded through a renderer on the null device.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"
#include "engine/core/files/data_files.h"
#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/material_library.h"
#include "platform/platform.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;

namespace {

struct Record {
    const char* name;
    BuiltinEffect* effect;
    ShaderVariantCache* cache;
};

std::vector<Record> records(BuiltinEffects& fx, LightShaders& lights)
{
    return {{"fill", &fx.fill, nullptr},
            {"depthreload", &fx.depthReload, nullptr},
            {"downzn", &fx.downZN, nullptr},
            {"geometry", &fx.geometry, nullptr},
            {"lines", &fx.lines, nullptr},
            {"fatlines", &fx.fatLines, nullptr},
            {"zpass", nullptr, &fx.zpass},
            {"apass", nullptr, &fx.apass},
            {"copy", &fx.copy, nullptr},
            {"copyadd", &fx.copyAdd, nullptr},
            {"simpledeferred", nullptr, &fx.simpleDeferred},
            {"quad3d", nullptr, &fx.quad3d},
            {"objectid", nullptr, &fx.objectId},
            {"2d", nullptr, &fx.shader2d},
            {"flarevisibility", nullptr, &fx.flareVisibility},
            {"decodergbm", &fx.decodeRgbm, nullptr},
            {"colorcorrection", nullptr, &fx.effects.colorCorrection},
            {"logluminance", &fx.effects.logLuminance, nullptr},
            {"downsampleluminance", &fx.effects.downsampleLuminance, nullptr},
            {"expluminance", &fx.effects.expLuminance, nullptr},
            {"fxaa", &fx.effects.fxaa, nullptr},
            {"circleofconfusion", &fx.effects.circleOfConfusion, nullptr},
            {"depthblur", &fx.effects.depthBlur, nullptr},
            {"cocblur", &fx.effects.cocBlur, nullptr},
            {"dofblur", &fx.effects.dofBlur, nullptr},
            {"dofcombine", &fx.effects.dofCombine, nullptr},
            {"glowaddcolor", &fx.effects.glowAddColor, nullptr},
            {"applyglow", &fx.effects.applyGlow, nullptr},
            {"glowdownsample", &fx.effects.glowDownsample, nullptr},
            {"blurtaps", nullptr, &fx.effects.blurTaps},
            {"lightshafts", nullptr, &fx.effects.lightShafts},
            {"motionblur", &fx.effects.motionBlur, nullptr},
            {"velocitymotionblur", &fx.effects.velocityMotionBlur, nullptr},
            {"sunlight", nullptr, &lights.sun},
            {"spotlight", nullptr, &lights.spot},
            {"pointlight", nullptr, &lights.point},
            {"shadowmap", nullptr, &lights.caster},
            {"ldrtohdr", &fx.ldrToHdr, nullptr},
            {"particlestohdr", &fx.particlesToHdr, nullptr},
            {"hdrtoldr", &fx.hdrToLdr, nullptr},
            {"volumetricfog", &fx.effects.volumetricFog, nullptr},
            {"ao", nullptr, &fx.effects.ao},
            {"aoblur", &fx.effects.aoBlur, nullptr},
            {"blurdownsample", &fx.effects.blurDownsample, nullptr},
            {"compositeblur", &fx.effects.compositeBlur, nullptr}};
}

bool setCapability(RenderDeviceSettings& caps, const std::string& item)
{
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (name == "nativeDepth") caps.nativeDepth = uint8_t(std::stoi(value));
    else if (name == "hardwareSrgb") caps.hardwareSrgb = uint8_t(std::stoi(value));
    else if (name == "finalLinear") caps.finalLinear = uint8_t(std::stoi(value));
    else if (name == "textureSkinning") caps.textureSkinning = uint8_t(std::stoi(value));
    else if (name == "hdrMode") caps.hdrMode = std::stoi(value);
    else if (name == "lightBufferMode") caps.lightBufferMode = std::stoi(value);
    else if (name == "hdrScaling") caps.hdrScaling = std::stof(value);
    else return false;
    return true;
}

// The materials the bundled content can build, and the variants of the
// material passes (depth/normal, alpha, object id) they draw with.
struct BundledMaterials {
    std::vector<std::unique_ptr<Material>> materials;
    std::set<uint32_t> passVariants;
};

// Builds one material from a description; kept when the build succeeds.
void keepMaterial(BundledMaterials& out, const MaterialDesc& desc)
{
    auto material = std::make_unique<Material>();
    if (!material->build(desc)) return;
    // Mesh features (tangents, colours, skinning) join the material's pass bits.
    for (uint32_t mesh = 0; mesh < 8; ++mesh) out.passVariants.insert(material->passFeatures.words[0] | mesh);
    out.materials.push_back(std::move(material));
}

// Every declaration of the effect folder alone, then every library material
// under the data folder (when one is given).
bool findBundledMaterials(const std::string& effects, const std::string& data, BundledMaterials& out)
{
    namespace fs = std::filesystem;
    std::vector<std::string> shaders;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(effects) / "materials", error))
        if (e.is_regular_file() && e.path().extension() == ".fx") shaders.push_back(e.path().filename().string());
    if (error) {
        std::fprintf(stderr, "shaderdb: cannot list %s/materials\n", effects.c_str());
        return false;
    }
    std::sort(shaders.begin(), shaders.end());
    std::vector<fs::path> libraries;
    if (!data.empty())
        for (auto it = fs::recursive_directory_iterator(data, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".3dnmat") libraries.push_back(it->path());
    if (error) {
        std::fprintf(stderr, "shaderdb: cannot list %s\n", data.c_str());
        return false;
    }
    std::sort(libraries.begin(), libraries.end());

    // The textures a library material names decide some of its defines (a
    // cube map, a template texture that loads): they are loaded on the null
    // device. Its creation points the declarations elsewhere, so it comes first.
    IRender* render = nullptr;
    if (!libraries.empty()) {
        plat::startPlatform(plat::Backends::Headless);
        RenderSettings settings;
        settings.firstWindow.width = 16;
        settings.firstWindow.height = 16;
        // The game folder keeps Engine/ beside data/.
        fs::path dataFolder = fs::path(data).lexically_normal();
        if (!dataFolder.has_filename()) dataFolder = dataFolder.parent_path();
        settings.engineDataFolder = (dataFolder.parent_path() / "Engine").string();
        // The device's report of what it supports is no news in a build.
        std::fflush(stdout);
        const int savedOut = dup(1);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        render = createRender(settings);
        std::fflush(stdout);
        if (savedOut >= 0) dup2(savedOut, 1);
        for (int fd : {quiet, savedOut})
            if (fd >= 0) close(fd);
        if (!render) {
            std::fprintf(stderr, "shaderdb: no renderer on the null device to read the material libraries with\n");
            return false;
        }
        ShaderDeclCache::instance().clear();
        ShaderDeclCache::instance().setFolder(effects + "/");
    }
    for (const std::string& shader : shaders) keepMaterial(out, MaterialDesc{{}, {{"shader", shader}}});
    bool ok = true;
    if (render) {
        TextureMap map{0};
        map.setBasePath(data + "/");
        for (const fs::path& library : libraries) {
            Ozra::DataFile file = Ozra::dataFiles().open(library.string());
            Ozra::SimpleScene_Internal::MaterialLibraryReader reader;
            if (!file || !reader.open(*file.file)) {
                std::fprintf(stderr, "shaderdb: cannot read the material library %s\n", library.string().c_str());
                ok = false;
                continue;
            }
            reader.textureMap = &map;
            MaterialDesc desc;
            std::vector<Ozra::RenderScene::TextureBinding> bindings;
            std::vector<IRenderTexture**> sequences;
            std::string secondName;
            while (reader.readInto(desc, bindings, secondName, sequences)) keepMaterial(out, desc);
            for (const Ozra::RenderScene::TextureBinding& b : bindings) b.release();
            for (IRenderTexture** frames : sequences) delete[] frames;
        }
        flushDeferredRelease();
        render->shutdown();
        delete render;
        setRender(nullptr);
    }
    return ok;
}

// Variant indices from "n", "a-b" and "all" words, and with "materials" the
// given material-pass variants; false on a word out of the cache.
bool parseVariants(std::istringstream& words, uint32_t count, std::vector<uint32_t>& out,
                   const std::set<uint32_t>* materialVariants = nullptr)
{
    std::string w;
    while (words >> w) {
        if (w == "all") {
            for (uint32_t i = 0; i < count; ++i) out.push_back(i);
            continue;
        }
        if (w == "materials" && materialVariants) {
            for (uint32_t i : *materialVariants)
                if (i < count) out.push_back(i);
            continue;
        }
        unsigned a = 0, b = 0;
        char dash = 0;
        std::istringstream range(w);
        if (!(range >> a)) return false;
        b = a;
        if (range >> dash && (dash != '-' || !(range >> b))) return false;
        if (a > b || b >= count) return false;
        for (unsigned i = a; i <= b; ++i) out.push_back(i);
    }
    return true;
}

int build(const char* outPath, const char* folder, const char* listPath, const char* dataFolder)
{
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "shaderdb: cannot read %s\n", listPath);
        return 1;
    }
    BuiltinEffects fx;
    LightShaders lights;
    const std::vector<Record> table = records(fx, lights);
    Ozra::ShaderDbBuilder builder(folder);
    RenderDeviceSettings caps;
    ShaderDeclCache::instance().setFolder(std::string(folder) + "/");
    BundledMaterials bundled;
    if (!findBundledMaterials(folder, dataFolder ? dataFolder : "", bundled)) return 1;
    std::string line;
    for (int number = 1; std::getline(list, line); ++number) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            std::fprintf(stderr, "%s:%d: %s\n", listPath, number, why.c_str());
            return 1;
        };
        if (first == "capabilities") {
            caps = {};
            for (std::string item; words >> item;)
                if (!setCapability(caps, item)) return fail("unknown capability " + item);
            continue;
        }
        if (first == "materials") {
            for (const std::unique_ptr<Material>& m : bundled.materials)
                for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p) {
                    if (!m->shader->inUse(p)) continue;
                    const ShaderRequest r = m->shader->permutationRequest(p);
                    if (!builder.addProgram(r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, caps),
                                            m->shader->chain()))
                        return fail(builder.error());
                }
            continue;
        }
        if (first == "material") {
            std::string shader;
            if (!(words >> shader)) return fail("material without a shader");
            Material material;
            if (!material.build(MaterialDesc{{}, {{"shader", shader}}})) return fail("no declaration for " + shader);
            std::vector<uint32_t> permutations;
            if (!parseVariants(words, MaterialShader::kPermutations, permutations)) return fail("bad permutation list");
            for (uint32_t p : permutations) {
                const ShaderRequest r = material.shader->permutationRequest(p);
                if (!builder.addProgram(r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, caps),
                                        material.shader->chain()))
                    return fail(builder.error());
            }
            continue;
        }
        const Record* record = nullptr;
        for (const Record& r : table)
            if (first == r.name) record = &r;
        if (!record) return fail("unknown record " + first);
        if (record->effect) {
            BuiltinEffect& e = *record->effect;
            if (!builder.addProgram(e.file(), e.vertexEntry(), e.pixelEntry(), programDefines({}, caps),
                                    e.parameters().head()))
                return fail(builder.error());
            continue;
        }
        std::vector<uint32_t> variants;
        if (!parseVariants(words, record->cache->variants(), variants, &bundled.passVariants))
            return fail("bad variant list");
        for (uint32_t v : variants) {
            const ShaderRequest r = record->cache->variantRequest(v);
            if (!builder.addProgram(r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, caps),
                                    record->cache->parameters().head()))
                return fail(builder.error());
        }
    }
    const std::vector<uint8_t> image = builder.writer().build();
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "shaderdb: cannot write %s\n", outPath);
        return 1;
    }
    std::printf("shaderdb: %zu programs into %s\n", builder.writer().programCount(), outPath);
    return 0;
}

// The key with its separator bytes shown as | ; : = , and /.
std::string readableKey(const std::string& key)
{
    std::string s;
    for (char c : key) s += c >= 1 && c <= 6 ? "|;:=,/"[c - 1] : c;
    return s;
}

int dump(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "shaderdb: cannot read %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShaderDatabase::Contents c;
    if (!ShaderDatabase::parseImage(bytes, c)) {
        std::fprintf(stderr, "shaderdb: %s is not a valid shader database\n", path);
        return 1;
    }
    std::printf("slots %zu, keys %zu, vertex shaders %zu, pixel shaders %zu, constant tables %zu\n", c.slots.size(),
                c.keys.size(), c.vertexShaders.size(), c.pixelShaders.size(), c.constantTables.size());
    for (size_t i = 0; i < c.slots.size(); ++i) {
        const ShaderDbSlot& s = c.slots[i];
        if (s.hash == 0) continue;
        std::printf("slot %zu hash %016llx vs %d ps %d constants %d key %s\n", i, (unsigned long long)s.hash,
                    s.vertexShader, s.pixelShader, s.constants,
                    s.key >= 0 ? readableKey(c.keys[size_t(s.key)]).c_str() : "(by hash)");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that refuses a file says why on standard error.
    Ozra::showEngineLogOnStandardError();
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "build") == 0)
        return build(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
    std::fprintf(stderr,
                 "usage: shaderdb build <out.cache> <effect folder> <program list> [<data folder>]\n"
                 "       shaderdb dump <file.cache>\n");
    return 2;
}
