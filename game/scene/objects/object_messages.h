// Messages from game code to an object's script: a type and named parameters arriving as a call
// of the script table's "OnMessage"(self, nil, parameters).
#pragma once

#include <string>

#include "engine/core/scripting/script_value.h"

class ScriptedObjInstance;

using Ozra::ScriptMessageParam;
using Ozra::ScriptParams;
using Ozra::makeScriptMessageParam;

// Delivers one message. paramsRef -1: the parameters are params plus "type" = messageType (that
// entry wins); otherwise the registry table under paramsRef, released here, without "type".
// False without an object, an AI or its table, and when "OnMessage" fails; a reference given to
// an object without AI stays registered.
bool sendObjectMessage(ScriptedObjInstance* object, const std::string& messageType, const ScriptParams& params,
                       int paramsRef);

// Messages delivered since start (counted for the program's exit report).
int deliveredObjectMessages();
