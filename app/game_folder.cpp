/*
 * Tests on disk what the program needs before it starts, and later reports how the shader database
 * and fallback material turned out. The check walks a table, stops at the first entry that fails,
 * and then parses the shader database as a trial. The report needs the renderer's singletons and
 * only prints, so its findings stop nothing. The two share no state: the contents parsed by the
 * check are dropped when it returns.
 */
#include "app/game_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/render/shaders/shader_program.h"
#include "platform/os/os_files.h"

namespace Tharrow {

namespace {

// A file or folder the program needs, as it opens it from its working folder.
struct Needed {
    const char* folder;  // below the working folder, "" for the folder itself
    const char* name;
    bool isFolder;
};

// Checked in this order, so when several entries are bad the earliest one is named.
const Needed kNeeded[] = {
    {"data", "quality_settings.lua", false},
    {"data", "config.lua", false},
    {"", "shaders.cache", false},
    {"", "Engine", true},
};

}  // namespace

bool checkGameFolder()
{
    std::error_code error;
    // This overload reports failure through the error code instead of throwing. The path is used
    // only in messages; the files themselves are opened relative to the working folder.
    const std::filesystem::path here = std::filesystem::current_path(error);
    for (const Needed& n : kNeeded) {
        // The engine opens its files ignoring case; so is each one looked for here.
        const std::string path = *n.folder ? std::string(n.folder) + "/" + n.name : std::string(n.name);
        // For config.lua, path is data/config.lua, the name that gets opened, while folder is the
        // full path of the data folder, for the messages.
        const std::string folder = (*n.folder ? here / n.folder : here).string();
        plat::os::PathInfo info;
        if (!plat::os::pathInfo(path.c_str(), &info)) {
            std::fprintf(stderr, "%s%s is missing from %s; the program needs it to start\n", n.name,
                         n.isFolder ? "/" : "", folder.c_str());
        } else if (info.isFolder != n.isFolder) {
            std::fprintf(stderr, "%s in %s is a %s, not a %s; the program needs it to start\n", n.name, folder.c_str(),
                         info.isFolder ? "folder" : "file", n.isFolder ? "folder" : "file");
        } else if (n.isFolder) {
            continue;
        } else {
            // A file that is there but does not open (no read permission) is said so, not called missing.
            errno = 0;
            const plat::os::FileHandle file = plat::os::openFile(path.c_str(), false, plat::os::OpenDisposition::OpenExisting);
            // Copied before any other call can change errno. It was zeroed ahead of the open, so
            // an older error cannot be reported as the reason.
            const int reason = errno;
            if (file != plat::os::kInvalidFile) {
                plat::os::closeFile(file);
                continue;
            }
            std::fprintf(stderr, "%s in %s cannot be read: %s; the program needs it to start\n", n.name, folder.c_str(),
                         std::error_code(reason, std::generic_category()).message().c_str());
        }
        // Only a failed entry gets here, as the good ones continue the loop.
        std::fflush(stderr);
        return false;
    }
    // A shader database that is not one would leave every frame black: as bad as none.
    std::ifstream file(plat::os::resolvePath("shaders.cache"), std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration. A stream that did not open yields no bytes, which leaves the verdict to
    // parseImage.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Ozra_render::ShaderDatabase::Contents contents;
    if (!file.bad() && Ozra_render::ShaderDatabase::parseImage(bytes, contents)) return true;
    std::fprintf(stderr, "shaders.cache in %s is not a shader database; the program needs one to start\n",
                 here.string().c_str());
    std::fflush(stderr);
    return false;
}

void reportShadersAndFallbackMaterial()
{
    Ozra_render::ShaderDatabase& database = Ozra_render::shaderDatabase();
    const std::string databaseFile = database.baseName() + ".cache";
    Ozra_render::RenderDevice* device = Ozra_render::renderDevice();
    Ozra_render::Material* fallback = device ? device->fallbackMaterial() : nullptr;
    const bool valid = fallback && !fallback->invalid() && fallback->shader;
    // This request must come before usedSlots() is read below, because it is what makes the
    // database open its file.
    const Ozra_render::ShaderProgram* program = valid ? fallback->shader->program(0) : nullptr;
    const bool drawable = program && program->vertexShader && program->pixelShader && program->constants;

    // A count of zero is blamed on the database only when the fallback material is valid;
    // otherwise no program was requested here, and just the material's own message is printed.
    if (database.usedSlots() > 0)
        std::printf("tharrow: %s opened: %d programs\n", databaseFile.c_str(), database.usedSlots());
    else if (valid)
        std::fprintf(stderr, "tharrow: %s did not open, or is not a shader database\n", databaseFile.c_str());
    if (drawable)
        std::printf("tharrow: the fallback material error.fx is valid and has its program\n");
    else if (valid)
        std::fprintf(stderr, "tharrow: the fallback material error.fx is valid but %s has no program for it\n",
                     databaseFile.c_str());
    else
        std::fprintf(stderr, "tharrow: the fallback material is invalid: %sMaterials/error.fx is missing or declares nothing\n",
                     Ozra_render::ShaderDeclCache::instance().folder().c_str());
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace Tharrow
