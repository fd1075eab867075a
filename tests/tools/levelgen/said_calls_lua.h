// Lua for the tests of the object scripts levelgen writes: "said"(name) makes a stand-in for an
// engine function that writes each call (the name, then the arguments, an object as its name) to
// the list "calls". A chunk starts with it, since "said" is local to the chunk.
#pragma once

inline constexpr const char* kSaidCallsLua = R"(
calls = {}
local function said(name)
  return function(...)
    local words = { name }
    for _, v in ipairs({ ... }) do
      words[#words + 1] = type(v) == "table" and tostring(v.name) or tostring(v)
    end
    calls[#calls + 1] = table.concat(words, " ")
  end
end
)";
