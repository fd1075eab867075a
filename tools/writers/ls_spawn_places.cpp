/*
 * Finds spawn places by searching the text of each line, without parsing the script's other
 * commands. A SPAWN line is cut down to its arguments, then to the name and the parameters between
 * the AI part's brackets, and those are split at ";" and "=". The pieces are views into the
 * script, and only what goes into a place or the error is copied. The lookup then searches the
 * finished list by name.
 */
#include "tools/writers/ls_spawn_places.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace ozra_writers {

namespace {

// Only the view's ends move. The '\r' is dropped at the back so that scripts with CR LF line ends
// read the same.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The whole text as a number; nothing when any of it is not.
std::optional<float> numberOf(std::string_view text)
{
    // from_chars does not skip leading blanks, so they have to go first.
    text = trimmed(text);
    float value = 0.0f;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text: "1.5m" gives nothing rather than 1.5.
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<LsSpawnPlace> lsSpawnPlaces(std::string_view script, std::string* error)
{
    std::vector<LsSpawnPlace> places;
    int lineNumber = 0;
    while (!script.empty()) {
        const size_t end = script.find('\n');
        std::string_view line = trimmed(script.substr(0, end));
        // The last line may lack its line break; the script then becomes empty, which ends the
        // loop.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        // Counted before any line is passed over, so the number in an error includes blank and
        // comment lines.
        ++lineNumber;
        // The time ("00.01.00") and the command after it.
        const size_t command = line.find_first_not_of("0123456789. \t");
        // No command at all means a blank line or a bare time; one at position 0 means there is no
        // time before it, as in a comment.
        if (command == std::string_view::npos || command == 0) continue;
        line.remove_prefix(command);
        if (!line.starts_with("SPAWN(")) continue;
        // The arguments, up to the command's closing bracket; the name is the first (it may hold
        // brackets of its own: "STAGE(YARD)").
        const std::string_view args = line.substr(6, line.rfind(')') - 6);
        const std::string_view name = trimmed(args.substr(0, args.find(',')));
        // The parameters of the AI part: "{x=-1.5;y=-1;z=1.35}".
        const size_t ai = args.find("AI(");
        // A failed search hands its npos on to the next, so the one test of close covers a missing
        // AI part, "{" or "}".
        const size_t open = ai == std::string_view::npos ? ai : args.find('{', ai);
        const size_t close = open == std::string_view::npos ? open : args.find('}', open);
        if (close == std::string_view::npos) continue;
        std::string_view params = args.substr(open + 1, close - open - 1);
        std::optional<float> x, y;
        bool bad = false;
        while (!params.empty() && !bad) {
            const size_t semicolon = params.find(';');
            const std::string_view item = params.substr(0, semicolon);
            params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view key = trimmed(item.substr(0, eq));
            // Other parameters, such as z, are ignored whatever their value.
            if (key != "x" && key != "y") continue;
            const std::string_view value = item.substr(eq + 1);
            (key == "x" ? x : y) = numberOf(value);
            // This asks whether a number was read, not whether it differs from zero, so "x=0"
            // counts as given.
            if ((key == "x" ? x : y)) continue;
            bad = true;
            // Only an empty error is filled, which keeps the first fault; the caller must pass an
            // empty string to learn of any.
            if (error && error->empty())
                *error = "line " + std::to_string(lineNumber) + ": SPAWN(" + std::string(name) + ") has " +
                         std::string(key) + " \"" + std::string(trimmed(value)) + "\", which is no number";
        }
        // One bad value drops the whole line. If a key is given twice with good numbers, the later
        // one counts.
        if (!bad && x && y) places.push_back({std::string(name), *x, *y});
    }
    return places;
}

// The first of several places with the same name is returned. The pointer leads into places, so it
// holds only while that vector lives and is not changed.
const LsSpawnPlace* findSpawnPlace(const std::vector<LsSpawnPlace>& places, std::string_view name)
{
    for (const LsSpawnPlace& place : places)
        if (place.name == name) return &place;
    return nullptr;
}

}  // namespace ozra_writers
