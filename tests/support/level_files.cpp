/*
 * Finds places in level scripts and recorded inputs by their text, so that tests need not rely on
 * fixed positions, and makes edited copies of inputs. timelineLines turns a script into records
 * that the find and time helpers search. For an input, each line is one step: its words end at
 * "wait" or at a "#" comment, and "-" stands for a step without words.
 */
#include "tests/support/level_files.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tools/writers/source_data.h"

namespace ozra_test {

std::string demoLevelFile(std::string_view name)
{
    return ozra_writers::sourceDataText("levels/level01/" + std::string(name));
}

namespace {

// "00.07.50": two digits, a dot, two digits, a dot, two digits.
bool isTime(std::string_view text)
{
    // The length is checked first, so the indexing that follows stays in range.
    if (text.size() != 8 || text[2] != '.' || text[5] != '.') return false;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    // The views point into text, which must outlive them. A final newline adds no empty line, but
    // empty lines in between are kept, so line numbers still match.
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// A recorded line's words, its comment left out.
std::vector<std::string> inputWords(std::string_view line)
{
    std::istringstream split{std::string(line.substr(0, line.find('#')))};
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(std::move(w));
    return words;
}

}  // namespace

std::vector<TimelineLine> timelineLines(std::string_view script)
{
    std::vector<TimelineLine> lines;
    size_t offset = 0;
    for (std::string_view line : splitLines(script)) {
        const size_t start = offset;
        // Counted before a '\r' is cut off, so start stays the true byte position in the script
        // with either kind of line ending.
        offset += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A time, a space and at least one more character, from the very start of the line; an
        // indented line is skipped.
        if (line.size() < 10 || !isTime(line.substr(0, 8)) || line[8] != ' ') continue;
        std::string_view command = line.substr(9);
        // Only the brace goes: "FORK {" leaves "FORK " with its space.
        if (command.ends_with("{")) command.remove_suffix(1);
        lines.push_back({std::string(line.substr(0, 8)), std::string(command), start});
    }
    return lines;
}

// Gives lines.size() when nothing matches. Passing that on as from fails again, so searches can be
// chained and checked once at the end.
size_t findTimelineLine(const std::vector<TimelineLine>& lines, std::string_view prefix, size_t from)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].command.starts_with(prefix)) return i;
    return lines.size();
}

std::string timelineTime(const std::vector<TimelineLine>& lines, std::string_view prefix)
{
    const size_t at = findTimelineLine(lines, prefix);
    return at < lines.size() ? lines[at].time : std::string();
}

float timelineSeconds(std::string_view time)
{
    if (!isTime(time)) return -1.0f;
    const auto two = [time](size_t at) { return (time[at] - '0') * 10 + (time[at + 1] - '0'); };
    // Minutes, seconds and hundredths: "00.07.50" is 0 * 60 + 7 + 0.5 = 7.5.
    return float(two(0) * 60 + two(3)) + float(two(6)) / 100.0f;
}

int asuraForkLines()
{
    const std::vector<TimelineLine> lines = timelineLines(demoLevelFile("level01.ls"));
    const size_t asura = findTimelineLine(lines, "ASURA_GAME(");
    const size_t fork = findTimelineLine(lines, "FORK", asura);
    if (fork >= lines.size()) return 0;
    // At 30 lines a second, rounded to the nearest: 1.5 seconds apart gives 45.
    return int((timelineSeconds(lines[fork].time) - timelineSeconds(lines[asura].time)) * 30.0f + 0.5f);
}

std::string inputThrough(std::string_view input, std::string_view anchor)
{
    size_t end = 0;
    for (size_t at = 0; at < input.size();) {
        size_t next = input.find('\n', at);
        next = next == std::string_view::npos ? input.size() : next + 1;
        // The last matching line wins and is included with its newline; with no match the result
        // is empty.
        if (input.substr(at).starts_with(anchor)) end = next;
        at = next;
    }
    return std::string(input.substr(0, end));
}

int inputLineCount(std::string_view input) { return int(splitLines(input).size()); }

int inputStepOf(std::string_view input, std::string_view word)
{
    const std::vector<std::string_view> lines = splitLines(input);
    for (size_t step = 0; step < lines.size(); ++step) {
        const std::vector<std::string> words = inputWords(lines[step]);
        const auto wait = std::find(words.begin(), words.end(), "wait");
        // Words after "wait" belong to the wait and are not searched. Steps count from 0.
        if (std::find(words.begin(), wait, word) != wait) return int(step);
    }
    return -1;
}

std::string withoutInputWord(std::string_view input, std::string_view word)
{
    std::string text;
    for (std::string_view line : splitLines(input)) {
        // The words up to a wait, which takes the rest of its line; the line as it is without word.
        const std::vector<std::string> words = inputWords(line);
        const auto wait = std::find(words.begin(), words.end(), "wait");
        if (std::find(words.begin(), wait, word) == wait) {
            text += std::string(line) + "\n";
            continue;
        }
        std::string kept;
        for (auto w = words.begin(); w != wait; ++w)
            if (*w != word) kept += (kept.empty() ? "" : " ") + *w;
        // Keeps the wait or the comment as it was written: "A B # x" without "A" becomes "B # x".
        const size_t rest = wait == words.end() ? line.find('#') : line.find("wait ");
        if (rest != std::string_view::npos) kept += (kept.empty() ? "" : " ") + std::string(line.substr(rest));
        // A step left with nothing becomes "-" instead of vanishing, so later steps keep their
        // numbers.
        text += (kept.empty() ? "-" : kept) + "\n";
    }
    return text;
}

std::string withInputWord(std::string_view input, std::string_view anchor, int offset, const std::string& word)
{
    std::vector<std::string> lines;
    for (std::string_view line : splitLines(input)) lines.emplace_back(line);
    size_t first = 0;
    if (!anchor.empty()) {
        // Walks back from the end and stops one past the last line that starts with anchor; 0
        // means there is none. An empty anchor counts offset from the first line.
        first = lines.size();
        while (first > 0 && !lines[first - 1].starts_with(anchor)) --first;
        if (first == 0) return std::string(input);
        --first;
    }
    if (offset < 0 || first + size_t(offset) >= lines.size()) return std::string(input);
    std::string& line = lines[first + size_t(offset)];
    if (line == "-") {
        line = word;
    } else {
        size_t before = line.find("wait ");
        // A "wait " inside a longer word does not count; it must start the line or follow a space.
        if (before != 0 && before != std::string::npos && line[before - 1] != ' ') before = std::string::npos;
        const size_t comment = line.find('#');
        // npos is the largest value, so this also picks the comment when there is no wait. Adding
        // "B" to "A wait 5" gives "A B wait 5".
        if (comment < before) before = comment;
        if (before == std::string::npos) line += " " + word;
        else line.insert(before, word + " ");
    }
    std::string text;
    for (const std::string& each : lines) text += each + "\n";
    return text;
}

std::string forkJumpOf(std::string_view script, std::string_view label)
{
    const size_t branch = script.find(std::string(label) + ":\n");
    if (branch == std::string_view::npos) return "";
    const size_t jump = script.find("GO_TO_FRAME(", branch);
    // A jump beyond the first closing brace after the label belongs to something else and is not
    // taken.
    if (jump == std::string_view::npos || jump > script.find("}\n", branch)) return "";
    // Skips the 12 characters of "GO_TO_FRAME(" and takes the next 8, the length of a time such as
    // "00.07.50".
    return std::string(script.substr(jump + 12, 8));
}

}  // namespace ozra_test
