#include "game/onr/timeline/builtin_commands.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/ls_timeline.h"

std::vector<std::string> CommandObj::splitCommandArgs(const std::string& text)
{
    std::vector<std::string> out;
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close <= open) return out;
    Ozra::splitString(text.substr(open + 1, close - open - 1), " \t\n\v\f\r,", out, false);
    return out;
}

bool CommandObj::parseBool(const std::string& text)
{
    const std::string lower = Ozra::toLower(text);
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::atoi(text.c_str()) != 0;
}

float CommandObj::parseNumber(const std::string& text) { return float(std::atof(text.c_str())); }

bool CommandObj::parseTimeArgument(const std::string& text, int64_t& hundredths)
{
    // Three fields of exactly two digits, "mm.ss.hh": a longer field would run its digits into the
    // command after it, a shorter one would shift the command's text.
    const auto digit = [&text](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    const auto field = [&text, &digit](size_t i) {
        return digit(i) && digit(i + 1) && (i + 2 >= text.size() || !digit(i + 2)) ? (text[i] - '0') * 10 + (text[i + 1] - '0')
                                                                                    : -1;
    };
    const int minutes = field(0), seconds = field(3), rest = field(6);
    if (minutes < 0 || seconds < 0 || rest < 0 || text[2] != '.' || text[5] != '.') return false;
    hundredths = int64_t(minutes) * 6000 + int64_t(seconds) * 100 + rest;
    return true;
}

CommandObjInstance* PrintCO::parse(const std::string& text)
{
    // Empty brackets leave nothing to print: the line is dropped like any refused one.
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.empty()) return nullptr;
    return new PrintCOI(args[0]);
}

void PrintCOI::execute()
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

CommandObjInstance* GoToFrameCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.empty() || args.size() > 2) return nullptr;
    int64_t time = 0;
    if (!parseTimeArgument(args[0], time)) return nullptr;
    return new GoToFrameCOI(timeline, time, args.size() == 2 && parseBool(args[1]));
}

void GoToFrameCOI::execute() { timeline->goToTime(time, flag); }

CommandObjInstance* SetPathCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    return new SetPathCOI(timeline, args[0]);
}

void SetPathCOI::execute() { timeline->setPreferredPath(label); }

CommandObjInstance* SetPathIfCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    return new SetPathIfCOI(runtime, args[0]);
}

namespace {

// Protected: LS_VALUES[key] (upvalue-free: the key is the only argument), or nil when LS_VALUES
// is no table. An erring __index raises inside the protected call.
int readLsValue(lua_State* state)
{
    lua_getglobal(state, "LS_VALUES");
    if (!lua_istable(state, -1)) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushvalue(state, 1);
    lua_gettable(state, -2);
    return 1;
}

// A metamethod that never returns is cut off rather than hanging the level.
constexpr int kLsValueInstructionLimit = 1000000;

}  // namespace

void SetPathIfCOI::execute()
{
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    lua_pushcfunction(state, readLsValue);
    lua_pushlstring(state, key.data(), key.size());
    const int result = Ozra::pcallWithBudget(state, 1, 1, 0, kLsValueInstructionLimit, "; LS_VALUES lookup");
    if (result == LUA_OK && lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* label = lua_tolstring(state, -1, &length);
        runtime->timeline.setPreferredPath(std::string(label, length));
    }
    lua_settop(state, top);
}
