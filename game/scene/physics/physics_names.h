// Values carried in the names of a physics file's objects: pieces split at 0x1F.
#pragma once

#include <string>
#include <vector>

// Every piece between separators, empty ones included.
std::vector<std::string> splitPhysicsName(const std::string& name);

// "true" true, "false" false, otherwise a non-zero integer.
bool parseBool(const std::string& text);
