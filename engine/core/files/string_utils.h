// Small conversions on narrow text: case, blanks, splitting, wildcard matching
// with captures, numbers, time codes and interned texts. C locale throughout.
#pragma once

#include <string>
#include <vector>

namespace Ozra {

std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
std::string toLowerCStr(const char* text);
// The text without its white-space characters.
std::string stripBlanks(const std::string& text);
// Keeps the low byte of each 16-bit character.
std::string wideToNarrow(const std::u16string& text);

// Appends the pieces of text between delimiters (any character of delimiters).
// Without keepDelimiters, empty pieces are dropped; with it, each delimiter ends
// its piece and stays at the piece's end.
void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out,
                 bool keepDelimiters);

// Matches text against a pattern of literals and '*'; each '*' captures the shortest
// text up to the next literal (or the rest of the text when it is last). Text after
// the last literal is not examined. Captures made before a mismatch stay.
bool wildcardMatch(const std::string& text, const std::string& pattern, std::vector<std::string>& captures);

// "minutes.seconds.hundredths" in seconds; fields that do not parse count as 0.
float parseTimecode(const std::string& text);

std::string intToString(int value);
std::string floatToString(float value);  // six decimals
std::string formatInt(int value);
float stringToFloat(const std::string& text);
int stringToInt(const std::string& text);

// The one permanent copy of a text: equal texts give the same address for the
// life of the process. Safe to call from any thread.
const char* internString(const char* text);

}  // namespace Ozra
