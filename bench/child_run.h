// This program run again in a child process, so that each benchmark (or each row of the ratio
// table) starts on a fresh process, with a fresh device and render system, and everything it
// made goes with the process; and the messages the children print, each said once.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace ozra_bench {

struct ChildRun {
    bool ended = false;   // exited with status 0
    std::string failure;  // else how it ended ("status 3", "signal 11", "not started: ...")
    std::string output;   // standard output, when it was kept
    std::string errors;   // standard error
};

// The name the children are given as their program name (argv[0]); "ozra_bench" until set.
void setChildProgramName(const std::string& name);

// Runs this program with args; its standard output is kept (keepOutput) or goes where this
// program's goes.
ChildRun runChild(const std::vector<std::string>& args, bool keepOutput);

// Writes the lines of text to standard error, but not those written through it before.
class MessagesOnce {
public:
    void print(const std::string& text);

private:
    std::set<std::string> said_;
};

// The first line of text that says the engine left work out (a target not made, a missing
// program, a pass or a draw skipped), or empty.
std::string skippedWork(const std::string& text);

// The regular expression that selects exactly the benchmark called name.
std::string exactFilter(const std::string& name);

}  // namespace ozra_bench
