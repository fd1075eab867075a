// The menu's data paths against plain code doing the same work: reading a layer-tree export
// against reading its lines and splitting them; reading a translation table against reading
// its lines and inserting a plain split of them; a table through pushValue and toValue against
// a plain lua_next walk into a flat vector and back; callRef against a plain protected call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/lua_anchor.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "game/menu/text/csv_parse_strategy.h"
#include "game/menu/values/menu_utils.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

// A screen folder holding an export of 2,000 layers: 50 chains of groups 6 deep, 40 layers
// per chain spread over its levels. Removed at exit.
struct ExportFolder {
    std::string folder;
    ExportFolder()
    {
        // A 64-bit random suffix gives each process its own folder, so two runs at once neither
        // overwrite nor remove each other's export.
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_menu_" + std::to_string(random()))).string();
        std::filesystem::create_directories(folder);
        Ozra::LayerTreeWriter w(1280, 720);
        // The layer number runs on across all chains, so every layer gets its own name and image
        // path.
        int n = 0;
        for (int chain = 0; chain < 50; ++chain) {
            for (int level = 0; level < 6; ++level) {
                // Each group opens inside the one before it, because nothing is closed until the
                // chain has all six levels.
                w.group("T_GROUP g" + std::to_string(chain) + "_" + std::to_string(level), 90);
                // Four levels of 7 layers and two of 6 make 4 * 7 + 2 * 6 = 40 per chain, and 50
                // chains make the 2,000.
                for (int i = 0; i < (level < 4 ? 7 : 6); ++i, ++n)
                    w.layer("T_PICTURE layer " + std::to_string(n), "images/l" + std::to_string(n) + ".png", n % 1280,
                            (n * 7) % 720, 64, 32, 100, "BlendMode.NORMAL");
            }
            // Six closes match the six groups opened above, so the next chain starts at the top
            // level again instead of nesting deeper.
            for (int level = 0; level < 6; ++level) w.close();
        }
        const std::vector<uint8_t> bytes = w.bytes();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a benchmark opens it.
        std::ofstream(path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
    }
    ~ExportFolder() { std::filesystem::remove_all(folder); }
    std::string path() const { return folder + "/" + PsdLayerTree::kFileName; }
};

const ExportFolder& exportFolder()
{
    // Made on the first call, which the benchmarks place ahead of their timed loops, and shared by
    // both rows; its destructor runs at exit.
    static ExportFolder made;
    return made;
}

void BM_LayerTreeRead(benchmark::State& state)
{
    const ExportFolder& f = exportFolder();
    for (auto _ : state) {
        // A new tree for each pass keeps one read from adding to the last; building and freeing it
        // is part of the measured time.
        PsdLayerTree tree;
        tree.readPsdLayerTree(f.folder);
        benchmark::DoNotOptimize(tree.root);
    }
}
BENCHMARK(BM_LayerTreeRead);

void BM_LayerTreeLinesSplit(benchmark::State& state)
{
    const ExportFolder& f = exportFolder();
    for (auto _ : state) {
        std::vector<std::string> lines;
        Ozra::readTextLines(lines, f.path());
        // The piece count is handed to DoNotOptimize below, so the splitting has a result that is
        // used and can't be dropped.
        size_t pieces = 0;
        for (const std::string& line : lines) {
            std::vector<std::string> split;
            Ozra::splitString(line, "`", split, false);
            pieces += split.size();
        }
        benchmark::DoNotOptimize(pieces);
    }
}
BENCHMARK(BM_LayerTreeLinesSplit);

// A translation table of 5,000 rows in three languages (with a comment column). Removed at exit.
struct TranslationFile {
    std::string path;
    TranslationFile()
    {
        std::mt19937_64 random{std::random_device{}()};
        path = (std::filesystem::temp_directory_path() / ("ozra_bench_csv_" + std::to_string(random()) + ".csv")).string();
        // Binary mode keeps the "\r\n" written below as it stands on platforms that translate line
        // ends in text mode.
        std::ofstream out(path, std::ios::binary);
        out << "\"ID\",\"English\",\"German\",\"France\",\"Comment\"\r\n";
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            // The literal with the two UTF-8 bytes of "ç" is broken before "ais" because a hex
            // escape takes every hex digit that follows: "\xa7a" would be read as one escape.
            out << "\"menu/T_TEXT line " << n << "\",\"The text of line " << n << " in English\",\"Der Text der Zeile "
                << n << " auf Deutsch\",\"Le texte de la ligne " << n << " en fran\xc3\xa7" "ais\",\"row " << n << "\"\r\n";
        }
    }
    ~TranslationFile() { std::filesystem::remove(path); }
};

const TranslationFile& translationFile()
{
    static TranslationFile made;
    return made;
}

void BM_TranslationCsvParse(benchmark::State& state)
{
    const TranslationFile& f = translationFile();
    for (auto _ : state) {
        // Both CSV rows fill a new manager on each pass, so neither inserts into tables that
        // already hold the keys.
        LocalisationManager manager;
        T_Menu::LocalisationCSVStrategy(manager).parse(f.path);
        benchmark::DoNotOptimize(manager.translations().size());
    }
}
BENCHMARK(BM_TranslationCsvParse)->Unit(benchmark::kMillisecond);

// The same tables from the lines split at commas, each piece less its quotes.
void BM_TranslationCsvLinesSplit(benchmark::State& state)
{
    const TranslationFile& f = translationFile();
    for (auto _ : state) {
        LocalisationManager manager;
        std::vector<std::u16string> lines;
        readWideLines(f.path, lines);
        std::vector<std::string> languages;
        for (size_t l = 0; l < lines.size(); ++l) {
            std::vector<std::u16string> cells;
            size_t from = 0;
            for (;;) {
                const size_t comma = lines[l].find(u',', from);
                // Without a further comma the count is npos and substr takes the rest of the line.
                // With from = 5 and a comma at 12 it takes 7 characters, and the next cell starts
                // at 13. Commas inside quotes are not recognised, so the generated texts must
                // contain none.
                std::u16string cell = lines[l].substr(from, comma == std::u16string::npos ? comma : comma - from);
                // Takes off the first and last character without looking at them, which fits
                // because the generated file quotes every cell. Shorter cells stay as they are, so
                // the subtraction can't wrap.
                if (cell.size() >= 2) cell = cell.substr(1, cell.size() - 2);
                cells.push_back(std::move(cell));
                if (comma == std::u16string::npos) break;
                from = comma + 1;
            }
            // The header's first cell, "ID", is kept in the list too, so that languages[c] names
            // the language of column c in the rows below.
            if (l == 0) {
                for (const std::u16string& c : cells) languages.push_back(menuWideToNarrow(c));
                continue;
            }
            const std::string key = menuWideToNarrow(cells[0]);
            // Columns 1 to 3 are the languages; the limit of 4 leaves out the comment in column 4.
            for (size_t c = 1; c < cells.size() && c < 4; ++c) manager.translationTable(languages[c]).emplace(key, cells[c]);
        }
        benchmark::DoNotOptimize(manager.translations().size());
    }
}
BENCHMARK(BM_TranslationCsvLinesSplit)->Unit(benchmark::kMillisecond);

MenuLuaVM& menuVm()
{
    // One VM serves all four Lua rows below, so each must leave its stack empty for the next one.
    static MenuLuaVM vm("data/t_menu/!!!bench controls");
    return vm;
}

// 100 fields on 3 levels: the root has 5 tables and 5 values, each of those tables 2 tables
// and 6 values, each of the 10 innermost tables 5 values.
MenuValue benchTable()
{
    // Captured by reference and shared by all levels, so the value names never repeat. Each middle
    // table uses 2 * 5 + 6 = 16 numbers, five of them 80, and the root's own values are field_80
    // to field_84. These 85 values and the 15 tables are the 100 fields.
    int n = 0;
    auto values = [&n](std::vector<MenuNamedValue>& fields, int count) {
        for (int i = 0; i < count; ++i, ++n) {
            const std::string name = "field_" + std::to_string(n);
            // The kinds take turns: field 3 is the float 0.75, field 4 a string, field 5 the bool
            // false.
            if (n % 3 == 0) fields.emplace_back(name, MenuValue::fromFloat(float(n) * 0.25f));
            else if (n % 3 == 1) fields.emplace_back(name, MenuValue::constructString("text value"));
            else fields.emplace_back(name, MenuValue::fromBool(n % 2 == 0));
        }
    };
    std::vector<MenuNamedValue> root;
    for (int a = 0; a < 5; ++a) {
        std::vector<MenuNamedValue> middle;
        for (int b = 0; b < 2; ++b) {
            std::vector<MenuNamedValue> inner;
            values(inner, 5);
            middle.emplace_back("inner_" + std::to_string(b), MenuValue::fromTable(std::move(inner)));
        }
        values(middle, 6);
        root.emplace_back("middle_" + std::to_string(a), MenuValue::fromTable(std::move(middle)));
    }
    values(root, 5);
    return MenuValue::fromTable(std::move(root));
}

void BM_MenuValueRoundTrip(benchmark::State& state)
{
    MenuLuaVM& vm = menuVm();
    const MenuValue table = benchTable();
    for (auto _ : state) {
        vm.pushValue(table);
        MenuValue back = vm.toValue(-1);
        // Takes off the table pushed two lines above; without it the Lua stack would grow on every
        // pass.
        vm.pop(1);
        benchmark::DoNotOptimize(back.fields.data());
    }
}
BENCHMARK(BM_MenuValueRoundTrip);

// One key/value pair of a plain walk: the key's text, the value, and for tables the number
// of pairs that follow as its contents.
struct FlatEntry {
    std::string key;
    int type;
    // Holds booleans as well, as 0 or 1; pushFlat tells them apart by the type.
    double number = 0;
    std::string text;
    // Counts entries at every depth below the table, not just its direct fields: a middle table
    // has 2 inner tables, their 10 values and 6 of its own, so 18.
    int children = 0;
};

// Appends a table's pairs depth first, each nested table's entry directly ahead of its contents.
// The index must be absolute, since the key and value pushed here would shift a relative one. The
// stack ends at the height it had on entry.
void walkFlat(lua_State* L, int index, std::vector<FlatEntry>& out)
{
    lua_pushnil(L);
    while (lua_next(L, index)) {
        FlatEntry e;
        size_t length = 0;
        // Keys must be strings: lua_tolstring changes a numeric key in place, which would confuse
        // the next lua_next.
        const char* key = lua_tolstring(L, -2, &length);
        e.key.assign(key, length);
        e.type = lua_type(L, -1);
        if (e.type == LUA_TNUMBER) e.number = lua_tonumber(L, -1);
        else if (e.type == LUA_TBOOLEAN) e.number = lua_toboolean(L, -1);
        else if (e.type == LUA_TSTRING) e.text.assign(lua_tolstring(L, -1, &length), length);
        // The position is kept instead of a reference, because the nested walk appends to the same
        // vector and may reallocate it.
        const size_t at = out.size();
        out.push_back(std::move(e));
        if (out[at].type == LUA_TTABLE) {
            walkFlat(L, lua_gettop(L), out);
            out[at].children = int(out.size() - at - 1);
        }
        // Removes the value only; lua_next needs the key left on top to find the following pair.
        lua_pop(L, 1);
    }
}

// Rebuilds a table from the entries in [from, to) and leaves it on top of the stack, reversing
// walkFlat.
size_t pushFlat(lua_State* L, const std::vector<FlatEntry>& in, size_t from, size_t to)
{
    lua_newtable(L);
    while (from < to) {
        const FlatEntry& e = in[from];
        lua_pushlstring(L, e.key.data(), e.key.size());
        // Each branch pushes exactly one value, the nested call included, so the new table is at
        // -3 when lua_rawset takes the key and value.
        if (e.type == LUA_TNUMBER) lua_pushnumber(L, e.number);
        else if (e.type == LUA_TBOOLEAN) lua_pushboolean(L, e.number != 0);
        else if (e.type == LUA_TSTRING) lua_pushlstring(L, e.text.data(), e.text.size());
        else if (e.type == LUA_TTABLE) pushFlat(L, in, from + 1, from + 1 + size_t(e.children));
        else lua_pushnil(L);
        lua_rawset(L, -3);
        // A table's contents were already used by the nested call, so they are stepped over: with
        // 18 children the next entry is 19 further on.
        from += 1 + size_t(e.type == LUA_TTABLE ? e.children : 0);
    }
    return from;
}

void BM_PlainLuaTableRoundTrip(benchmark::State& state)
{
    MenuLuaVM& vm = menuVm();
    lua_State* L = vm.state();
    vm.pushValue(benchTable());
    // The source table stays at this absolute index for the whole loop, as walkFlat requires.
    const int table = lua_gettop(L);
    for (auto _ : state) {
        std::vector<FlatEntry> flat;
        walkFlat(L, table, flat);
        pushFlat(L, flat, 0, flat.size());
        lua_pop(L, 1);
        benchmark::DoNotOptimize(flat.data());
    }
    lua_settop(L, 0);
}
BENCHMARK(BM_PlainLuaTableRoundTrip);

struct CallFixture {
    lua_State* L;
    int self, function;
    explicit CallFixture(MenuLuaVM& vm) : L(vm.state())
    {
        // The function's body is empty, so the two call rows measure the cost of calling and not
        // of script work.
        luaL_dostring(L, "bench_owner = { calls = 0 }\nfunction bench_call(self, a, b) end");
        lua_getglobal(L, "bench_owner");
        self = vm.ref(-1);
        lua_getglobal(L, "bench_call");
        function = vm.ref(-1);
        // Clears whatever the lookups left, so the two arguments pushed next are the only values
        // on the stack.
        lua_settop(L, 0);
        lua_pushnumber(L, 1);
        lua_pushstring(L, "two");
    }
};

void BM_CallRef(benchmark::State& state)
{
    MenuLuaVM& vm = menuVm();
    CallFixture f(vm);
    // The arguments are pushed once by the fixture and not again here, so the loop relies on
    // callRef leaving them in place.
    for (auto _ : state) benchmark::DoNotOptimize(vm.callRef(f.self, f.function, 2));
    vm.releaseCallback({f.self, f.function, -2});
    lua_settop(f.L, 0);
}
BENCHMARK(BM_CallRef);

void BM_PlainLuaCall(benchmark::State& state)
{
    MenuLuaVM& vm = menuVm();
    CallFixture f(vm);
    for (auto _ : state) {
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, f.function);
        lua_rawgeti(f.L, LUA_REGISTRYINDEX, f.self);
        // The same index copies both arguments: over 1, "two", function, self, -4 is the 1; once
        // that copy is pushed, -4 is "two".
        lua_pushvalue(f.L, -4);
        lua_pushvalue(f.L, -4);
        const bool ok = ozra_bench::budgetedPcall(f.L, 3, 0) == LUA_OK;
        // A failed call leaves its error message, which must go or the -4 above would point at the
        // wrong values on the next pass.
        if (!ok) lua_pop(f.L, 1);
        benchmark::DoNotOptimize(ok);
    }
    vm.releaseCallback({f.self, f.function, -2});
    lua_settop(f.L, 0);
}
BENCHMARK(BM_PlainLuaCall);

}  // namespace
