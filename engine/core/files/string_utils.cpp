// Narrow-text helpers.
#include "engine/core/files/string_utils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace Ozra {

std::string toLower(const std::string& text)
{
    std::string out(text);
    // The cast keeps bytes from 0x80 up from turning negative, a range for which tolower is
    // undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string toUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string toLowerCStr(const char* text) { return toLower(text ? text : ""); }

std::string stripBlanks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

std::string wideToNarrow(const std::u16string& text)
{
    std::string out(text.size(), '\0');
    // Characters above 0xFF lose their high byte: 0x0141 becomes 0x41, an 'A'.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

// For "a,,b" split at ",", the pieces are "a" and "b" without keepDelimiters, and "a,", "," and
// "b" with it.
void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out,
                 bool keepDelimiters)
{
    std::string piece;
    for (char c : text) {
        if (delimiters.find(c) == std::string::npos) {
            piece += c;
            continue;
        }
        if (keepDelimiters) {
            piece += c;
            out.push_back(std::move(piece));
        } else if (!piece.empty()) {
            out.push_back(std::move(piece));
        }
        // A moved-from string holds an unspecified value, so it is emptied before the next piece
        // starts.
        piece.clear();
    }
    // The last piece has no delimiter to end it; text that ends in a delimiter adds no empty piece
    // here.
    if (!piece.empty()) out.push_back(std::move(piece));
}

// Walks the parts from left to right without backtracking. Pattern "a*b" on "axxbc" matches 'a',
// captures "xx", matches 'b' and returns true with 'c' left over.
bool wildcardMatch(const std::string& text, const std::string& pattern, std::vector<std::string>& captures)
{
    // Parts: each '*' alone, each run of other characters as one literal.
    std::vector<std::string> parts;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '*') {
            parts.emplace_back("*");
            ++i;
            continue;
        }
        size_t end = pattern.find('*', i);
        if (end == std::string::npos) end = pattern.size();
        parts.push_back(pattern.substr(i, end - i));
        i = end;
    }

    size_t position = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        if (parts[p] == "*") {
            size_t end = text.size();
            if (p + 1 < parts.size() && parts[p + 1] == "*") {
                end = position;  // "**": the first star captures nothing
            } else if (p + 1 < parts.size()) {
                // The end becomes the start of the next literal, so the comparison in the next
                // round succeeds there.
                end = text.find(parts[p + 1], position);
                if (end == std::string::npos) return false;
            }
            captures.push_back(text.substr(position, end - position));
            position = end;
        } else {
            // The position grows only over text already found, so it never passes text.size(),
            // beyond which compare and substr would throw.
            if (text.compare(position, parts[p].size(), parts[p]) != 0) return false;
            position += parts[p].size();
        }
    }
    return true;
}

float parseTimecode(const std::string& text)
{
    int minutes = 0, seconds = 0, hundredths = 0;
    // Parsing stops at the first field that fails and the later ones keep their 0: "1.30.50" gives
    // 90.5 and "2" gives 120.
    std::sscanf(text.c_str(), "%d.%d.%d", &minutes, &seconds, &hundredths);
    return static_cast<float>(minutes) * 60.0f + static_cast<float>(seconds) + static_cast<float>(hundredths) * 0.01f;
}

std::string intToString(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

std::string floatToString(float value)
{
    // The largest float prints 39 digits before the point, so sign, point, six decimals and
    // terminator still fit.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

std::string formatInt(int value) { return intToString(value); }

float stringToFloat(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

int stringToInt(const std::string& text) { return static_cast<int>(std::atol(text.c_str())); }

namespace {

// Orders by characters instead of addresses, so a lookup finds an equal text held in another
// buffer.
struct TextLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

}  // namespace

const char* internString(const char* text)
{
    // Loaders intern names on the background loader thread as well as the main thread.
    // Never destroyed: the texts stay valid through the program's exit.
    static std::mutex& mutex = *new std::mutex;
    static std::set<const char*, TextLess>& texts = *new std::set<const char*, TextLess>;
    if (!text) text = "";
    // Held across both lookup and insertion; otherwise two threads could miss the same text and
    // return different addresses for it.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = texts.find(text);
    if (it != texts.end()) return *it;
    size_t length = std::strlen(text);
    // The set keeps its own copy because the caller's buffer may change or go away after the call.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    texts.insert(copy);
    return copy;
}

}  // namespace Ozra
