// The demo level's files as the tests read them from the source tree's data/: the timed lines of
// its LS script, and its recorded inputs with words added where a test needs a variant (a picture).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ozra_test {

// A file of data/levels/level01 (its name there), whole; empty when it does not read.
std::string demoLevelFile(std::string_view name);

// A timed line of an LS script: "00.07.50 COVER(cover_left,cover_down,cover_right)".
struct TimelineLine {
    std::string time;     // "00.07.50"
    std::string command;  // "COVER(cover_left,cover_down,cover_right)"
    size_t offset = 0;    // where the line starts in the script
};

// The script's timed lines in order; labels, braces, blank lines and comments are left out.
std::vector<TimelineLine> timelineLines(std::string_view script);

// The index of the first line at or after from whose command starts with prefix; lines.size()
// when there is none.
size_t findTimelineLine(const std::vector<TimelineLine>& lines, std::string_view prefix, size_t from = 0);

// The time of the first line whose command starts with prefix; empty when there is none.
std::string timelineTime(const std::vector<TimelineLine>& lines, std::string_view prefix);

// A line's time ("00.07.50": minutes, seconds, hundredths) in seconds: 7.5.
float timelineSeconds(std::string_view time);

// Lines (main-loop steps of 1/30 s) from the Asura game's start to its fork in level01.ls: the
// bundled inputs count from the Asura bar's showing, and the fork jumps to the stage or the movie
// that many lines later. 0 when the script has no Asura game and fork.
int asuraForkLines();

// Where the branch of a fork under label jumps: the time of its GO_TO_FRAME before the fork
// closes ("00.30.00"); empty when it has none.
std::string forkJumpOf(std::string_view script, std::string_view label);

// The recorded input up to and with the last line that starts with anchor; empty when none does.
std::string inputThrough(std::string_view input, std::string_view anchor);

// The input's lines: the main-loop steps it plays.
int inputLineCount(std::string_view input);

// The first line (a step from 0) that plays word among its words (not in a wait's path or a
// comment); -1 when none does.
int inputStepOf(std::string_view input, std::string_view word);

// The recorded input with word left out of every line that plays it (its wait and comment kept);
// a line left with nothing becomes "-".
std::string withoutInputWord(std::string_view input, std::string_view word);

// The recorded input with word played on the line offset lines after the last line that starts
// with anchor (the input's first line for an empty anchor): in place of a "-", otherwise before
// the line's wait (which takes the rest of its line) or comment, or after its words. The input
// unchanged when the anchor is not found or the line is past its end.
std::string withInputWord(std::string_view input, std::string_view anchor, int offset, const std::string& word);

}  // namespace ozra_test
