#include "game/menu/text/text_style.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"

namespace {

constexpr uint32_t kLocalisationImageFlags = 12;
// Instructions a style file (and the reading of its table) may run.
constexpr int kStyleInstructionLimit = 10'000'000;

// Reads the global STYLE into the style given as light userdata; run protected, so
// that a table whose fields raise errors only ends the reading.
int readStyleTable(lua_State* state)
{
    TextStyle& style = *static_cast<TextStyle*>(lua_touserdata(state, 1));
    lua_getglobal(state, "STYLE");
    if (!lua_istable(state, -1)) return 0;
    const int table = lua_gettop(state);
    lua_getfield(state, table, "size_y");
    if (lua_isnumber(state, -1)) style.size_y = float(lua_tonumber(state, -1));
    lua_pop(state, 1);
    const struct {
        const char* key;
        float TextStyle::*field;
    } numbers[] = {{"size_x", &TextStyle::size_x},
                   {"between_letter_space", &TextStyle::between_letter_space},
                   {"color_r", &TextStyle::color_r},
                   {"color_g", &TextStyle::color_g},
                   {"color_b", &TextStyle::color_b}};
    for (const auto& n : numbers) {
        lua_getfield(state, table, n.key);
        style.*n.field = float(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    lua_getfield(state, table, "font_name");
    size_t length = 0;
    if (const char* name = lua_tolstring(state, -1, &length)) style.font_name.assign(name, length);
    lua_pop(state, 1);
    return 0;
}

}  // namespace

void TextStyle::loadFile(const std::string& path)
{
    // A style file only sets a table: it runs in a configuration state (no further files)
    // with an instruction limit, and so does the reading of its table (metamethods run there).
    lua_State* state = Ozra::newConfigLuaState();
    if (!state) return;
    Ozra::setInstructionLimit(state, kStyleInstructionLimit, "; a style file only sets a table");
    const int result = Ozra::runLuaFile(state, path);
    Ozra::clearInstructionLimit(state);
    if (result == Ozra::kLuaFileFailed) Ozra::reportLuaError(state, path);
    lua_settop(state, 0);
    lua_pushcfunction(state, readStyleTable);
    lua_pushlightuserdata(state, this);
    if (Ozra::pcallWithBudget(state, 1, 0, 0, kStyleInstructionLimit, "; a style file only sets a table") != LUA_OK)
        Ozra::reportLuaError(state, path);
    lua_close(state);
}

std::string nameUpToLastDot(const std::string& fileName)
{
    const size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::vector<Ozra::DirEntry> listDirectorySorted(const std::string& folder)
{
    std::vector<Ozra::DirEntry> entries;
    const int fromArchives = Ozra::listDirectory(folder, entries);
    const auto byName = [](const Ozra::DirEntry& a, const Ozra::DirEntry& b) { return a.name < b.name; };
    const auto archivePart = entries.end() - std::clamp(fromArchives, 0, int(entries.size()));
    std::sort(entries.begin(), archivePart, byName);
    std::sort(archivePart, entries.end(), byName);
    std::erase_if(entries, [](const Ozra::DirEntry& e) { return e.name == "." || e.name == ".."; });
    return entries;
}

ImageMap::~ImageMap()
{
    for (auto& [name, image] : images_) image.release();
}

void ImageMap::load(const std::string& name, const std::string& path)
{
    Image& image = images_[name];
    image.release();
    image.load(path, kLocalisationImageFlags);
}

const Image* ImageMap::find(const std::string& name) const
{
    const auto found = images_.find(name);
    return found == images_.end() ? nullptr : &found->second;
}

void FontFolder::load()
{
    for (const Ozra::DirEntry& entry : listDirectorySorted(path)) {
        if (entry.name == "font.data" || entry.name == "font.png") continue;
        images.load(nameUpToLastDot(entry.name), path + "/" + entry.name);
    }
    // A font that does not load (or reads as one without glyphs), or whose glyphs have no page to
    // be drawn from, draws nothing; with "load_errors" on the file is named.
    const bool loaded = font.load(path + "/font.png", path + "/font.data");
    if (!Ozra::isPrintfTagEnabled("load_errors")) return;
    if (!loaded || font.glyphs().empty()) {
        std::fprintf(stderr,
                     "%s/font.data: the font has no glyphs (font.png or font.data missing, damaged or cut short); its "
                     "texts are not drawn\n",
                     path.c_str());
        return;
    }
    const ImageArray& pages = font.pages();
    for (int32_t i = 0; i < pages.count(); ++i)
        if (!pages[i].texture()) {
            std::fprintf(stderr, "%s/font.png: the font page did not load (missing, damaged or cut short); its texts "
                                 "are not drawn\n",
                         path.c_str());
            return;
        }
}
