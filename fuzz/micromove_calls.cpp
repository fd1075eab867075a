// Loads a micro-move file decoded from the input (the demo's, the input's own bytes, or one put
// together from names of the demo model's nodes and animations, missing ones and names that would
// leave the folder) into a manager over the least level runtime, then runs a sequence from the
// input: calls of the three script functions with any arguments, MICROMOVE and STOP_MICROMOVE
// lines with any arguments, the manager's own calls with any numbers, steps, checkpoints and level
// starts, and camera steps. No function may raise, the Lua stack comes back as it was, the timer
// stays a number and the view never holds one that is not.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tools/writers/micromove_content_writer.h"
#include "tools/writers/source_data.h"

namespace {

const char* const kFunctions[] = {"StartMicroMove", "StopMicromove", "StartCameraAction"};
// Input bytes pick from these lists by remainder, so adding or reordering entries changes what a
// saved input does: with 15 words, byte 16 gives word 1, "recoil".
const char* const kWords[] = {"breath", "recoil", "breath_cam", "recoil_cam", "breath_deep", "recoil_side",
                              "none", "", " ", "nan", "1", "-1", "micromove.3dn", "true", "Breath"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);
const char* const kFiles[] = {"micromove.3dn", "MICROMOVE.3DN", "missing.3dn", "../micromove/micromove.3dn",
                              "sub\\\\..\\\\x.3dn", "/etc/passwd", "c:x.3dn", "", "micromove.3dnss", "."};
constexpr int kFileCount = int(sizeof kFiles / sizeof kFiles[0]);

// Relative paths land in the folder that LLVMFuzzerInitialize makes current. Opening the stream
// cuts an existing file to nothing, so no bytes of the previous input's file remain.
void writeFile(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Past the end every read gives 0, so a choice begun on the last byte can still be completed;
    // done() is what ends the sequence.
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
    std::string word() { return kWords[next() % kWordCount]; }
    // A word, or a few of the input's own bytes.
    std::string text()
    {
        // This first byte only chooses the kind, so a listed word costs two bytes. From 0xE0 up
        // the next byte gives a length of 0 to 9: E3 03 61 62 63 yields "abc". The raw bytes may
        // include zeros.
        if (next() < 0xE0) return word();
        const size_t length = std::min<size_t>(next() % 10, size - std::min(size, at));
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

// Writes every byte as a Lua decimal escape, so quotes, backslashes, line ends and zeros in the
// input can't break the source text around them.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        char escape[8];
        // Three digits are needed because Lua reads up to three: "a1" becomes \097\049, where a
        // shorter \97 could swallow a digit after it. The cast to uint8_t keeps bytes from 0x80 up
        // from printing as negative numbers.
        std::snprintf(escape, sizeof escape, "\\%03d", int(uint8_t(c)));
        out += escape;
    }
    return out + "\"";
}

// A micro-move file put together from the input: entries with or without names and files, pairs
// of node and animation names, and values of the wrong type.
std::string builtFile(Reader& in)
{
    std::string text = "DATA = {\n";
    if (in.next() & 1) text += "  global_file = " + quoted(kFiles[in.next() % kFileCount]) + ",\n";
    for (const char* list : {"sets", "actions"}) {
        const int entries = in.next() % 4;
        text += std::string("  ") + list + " = {\n";
        for (int e = 0; e < entries; ++e) {
            // The low three bits at zero put a bare number where a table belongs. Otherwise bits
            // 2, 4 and 8 each add a field: 6 gives a name and a file, 12 writes file twice, once
            // as text and once as a number. A numeric file alone needs a value such as 9, as 8 is
            // already a bare number.
            const uint8_t shape = in.next();
            if (shape % 8 == 0) {
                text += "    7,\n";
                continue;
            }
            text += "    {";
            if (shape & 2) text += " name = " + quoted(in.text()) + ",";
            if (shape & 4) text += " file = " + quoted(kFiles[in.next() % kFileCount]) + ",";
            if (shape & 8) text += " file = 3,";
            text += " cameras = {";
            const int pairs = in.next() % 4;
            for (int p = 0; p < pairs; ++p) {
                const uint8_t pair = in.next();
                // Two remainders out of five give malformed pairs, a lone name or two numbers; the
                // other three give two names, which may or may not exist in the model.
                if (pair % 5 == 0)
                    text += " { " + quoted(in.word()) + " },";
                else if (pair % 5 == 1)
                    text += " { 1, 2 },";
                else
                    text += " { " + quoted(in.text()) + ", " + quoted(in.text()) + " },";
            }
            text += " } },\n";
        }
        text += "  },\n";
    }
    return text + "}\n";
}

// Each case pushes exactly one value, which the caller relies on when it passes its own argument
// count to lua_pcall. Strings go through c_str(), so text with a zero byte is cut there.
void pushArgument(lua_State* L, Reader& in)
{
    switch (in.next() % 7) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.next() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::anyBits([&] { return in.next(); })); break;
    case 3: lua_pushnumber(L, fuzz_numbers::special(in.next())); break;
    case 4: lua_pushstring(L, in.text().c_str()); break;
    case 5: lua_newtable(L); break;
    default: lua_pushstring(L, in.word().c_str()); break;
    }
}

bool finite(const Ozra::float3x4& m)
{
    for (const float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// Made once at start and lent to the runtime of every run, so state left in it carries over to the
// next input.
fuzz_support::PhysicsOnlyScene* g_scene = nullptr;

std::vector<std::vector<uint8_t>> seeds()
{
    // The lengths are given because the texts contain zero bytes, at which a plain C string would
    // end. The first bytes 0, 2 and 1 select the three ways of making the file.
    const std::vector<std::string> texts = {
        std::string("\x00\x10\x03\x00\x06breath\x10\x05\x06recoil", 12),
        std::string("\x02\x01\x01\x02\x16\x01\x00\x01\x02\x0e\x01\x01\x00\x10\x00\x06breath", 20),
        std::string("\x01\x05\x00DATA={}\x72\x00", 11),
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    // Has to come before the change of working folder, or relative corpus paths on the command
    // line would be looked up in the temporary folder. The process number in that folder's name
    // keeps parallel workers from overwriting each other's files.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_micromove_calls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles()) writeFile(path, bytes.data(), bytes.size());
    g_scene = new fuzz_support::PhysicsOnlyScene;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    // The file: the demo's, the input's bytes, or one put together from it.
    const uint8_t mode = in.next() % 3;
    std::string file;
    if (mode == 0) {
        file = ozra_writers::sourceDataText(ozra_writers::MicroMoveLayout::kFile);
    } else if (mode == 1) {
        const size_t length = std::min<size_t>(in.next() | size_t(in.next()) << 8, size - std::min(size, in.at));
        file.assign(reinterpret_cast<const char*>(data + in.at), length);
        in.at += length;
    } else {
        // Uses the same reader as the steps, so the bytes spent on the file are gone and the
        // sequence starts where it stopped.
        file = builtFile(in);
    }
    writeFile(ozra_writers::MicroMoveLayout::kFile, file.data(), file.size());

    auto runtime = std::make_unique<OnRSystem>();
    runtime->spawnScene = g_scene;
    auto made = std::make_unique<MicroMoveManager>(runtime.get(), nullptr, nullptr);
    // The reference stays good after the move below, since only the pointer changes hands; from
    // then on the runtime owns the manager.
    MicroMoveManager& manager = *made;
    runtime->mechanics.push_back(std::move(made));
    MicroMoveCO start(runtime.get(), false), stop(runtime.get(), true);
    {
        Ozra::BatchQueue queue;
        // One bit decides whether loading gets a queue to put work on. The pointer is cleared
        // before the queue leaves its scope, and runAll finishes whatever was queued before the
        // manager is used.
        runtime->loadQueue = (in.next() & 1) ? &queue : nullptr;
        manager.onLevelLoaded();
        runtime->loadQueue = nullptr;
        queue.runAll();
    }
    manager.restore(nullptr);

    lua_State* L = Ozra::getLuaState();
    lua_settop(L, 0);
    OnRCamera& camera = *runtime->camera;
    // The limit of 64 steps bounds the time a long input can take.
    for (int step = 0; !in.done() && step < 64; ++step) {
        const uint8_t op = in.next();
        // 0x00 to 0x5F call a script function, 0x60 to 0x8F run a command line, and the rest go to
        // the manager or camera. For example 0x61 is 97, remainder 1, so StopMicromove is called.
        if (op < 0x60) {
            lua_getglobal(L, kFunctions[op % 3]);
            const int argCount = in.next() % 5;
            for (int i = 0; i < argCount; ++i) pushArgument(L, in);
            // LUA_MULTRET keeps all results on the stack, so the test for 0 also catches a
            // function that returns a value.
            if (lua_pcall(L, argCount, LUA_MULTRET, 0) != LUA_OK || lua_gettop(L) != 0) std::abort();
        } else if (op < 0x90) {
            std::string line = (op & 1) ? "STOP_MICROMOVE(" : "MICROMOVE(";
            const int count = in.next() % 4;
            for (int i = 0; i < count; ++i) line += (i ? ((in.next() & 1) ? "," : " ") : "") + in.text();
            line += ")";
            // parse may refuse the line and give null; otherwise the instance is owned here and
            // freed after it has run once.
            if (std::unique_ptr<CommandObjInstance> instance{((op & 1) ? stop : start).parse(line)})
                instance->execute();
        } else {
            // Only the low four bits count: 0x95 is an update and 0x98 a camera step, while 9 to
            // 15 just ask whether a move is running.
            switch (op & 15) {
            case 0: manager.startSet(in.text()); break;
            case 1: manager.stopSet(in.text()); break;
            case 2: manager.stopCurrentSet(); break;
            case 3: manager.startCameraAction(in.text(), float(fuzz_numbers::special(in.next())), 0); break;
            case 4: manager.setActionsEnabled(in.next() & 1); break;
            case 5:
                // Gives steps from 0 to almost 4 seconds, so both a frame without time and a very
                // long one occur.
                gameFrameTime = float(in.next()) / 64.0f;
                manager.update();
                break;
            case 6: {
                StateStore store;
                manager.save(store);
                // Without the rewind restore would not start reading at the first value that save
                // wrote.
                store.rewind();
                manager.restore(&store);
                break;
            }
            case 7: manager.restore(nullptr); break;
            // isActive is asked again in the inner loop because the loops run on after a camera
            // change.
            case 8: {
                // The view rides the first node the file gave, with the moves on top.
                if (!camera.isActive())
                    for (const auto& set : manager.sets())
                        for (const auto& item : set.items)
                            if (item.node.node && !camera.isActive()) camera.changeCamera(item.node);
                gameFrameTime = float(in.next()) / 128.0f;
                camera.update(0, 0);
                if (!finite(camera.storedTransform())) std::abort();
                break;
            }
            default: manager.isMicroMoveRunning(); break;
            }
        }
        lua_settop(L, 0);
        // Tested after each step, so an abort points at the step that spoiled the timer. Infinity
        // is let through.
        if (std::isnan(manager.enableTimer())) std::abort();
    }
    // The frame time is a global that the steps overwrite; putting it back keeps one input from
    // affecting the next.
    gameFrameTime = 1.0f / 30.0f;
    // manager and camera refer to objects reached through the runtime, so neither may be used
    // after this.
    runtime.reset();
    return 0;
}
