// Instruction limits for scripts: a count hook that raises a Lua error once a run
// passes its budget, so a script that never finishes fails as a script error instead
// of hanging the program. Configuration files, construct files, object scripts and
// menu scripts all run through these.
#pragma once

#include <lua.hpp>

namespace Ozra {

// Sets a count hook on state that raises "<source>:<line>: ran past <limit> instructions<note>"
// once limit instructions ran (note may be null). Replaces any hook the state had.
void setInstructionLimit(lua_State* state, int limit, const char* note = nullptr);
// Takes the hook off again.
void clearInstructionLimit(lua_State* state);

// lua_pcall with a budget of limit instructions for this call alone: the hook and the
// budget the state had before are put back after, with what was left of that budget, so
// calls may nest and an outer loop of budgeted calls still ends at its own limit. ranOut (when
// given) tells whether the call failed because it ran past its limit, so a caller can name the
// call in that message only when it fails instead of building the text before every call.
int pcallWithBudget(lua_State* state, int nargs, int nresults, int errfunc, int limit, const char* note = nullptr,
                    bool* ranOut = nullptr);

}  // namespace Ozra
