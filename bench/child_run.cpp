/*
 * Starts the running executable again with other arguments, waits for it and returns how it ended
 * with the text it wrote. The child writes into temporary files, which are read back after it has
 * ended, so a large output cannot block it as a full pipe would. The other functions set the
 * child's argv[0], print repeated message lines once, find signs of skipped work and build a
 * filter for one name.
 */
#include "bench/child_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

namespace ozra_bench {

namespace {

// Closes the file it is given; null, as when output is not kept, gives empty text. The rewind is
// needed because the child shares this file's offset and leaves it after its last write.
std::string readWhole(std::FILE* f)
{
    std::string text;
    if (!f) return text;
    std::rewind(f);
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
    return text;
}

std::string& programName()
{
    static std::string name = "ozra_bench";
    return name;
}

}  // namespace

void setChildProgramName(const std::string& name) { programName() = name; }

ChildRun runChild(const std::vector<std::string>& args, bool keepOutput)
{
    ChildRun run;
    std::FILE* out = keepOutput ? std::tmpfile() : nullptr;
    std::FILE* err = std::tmpfile();
    if (!err || (keepOutput && !out)) {
        run.failure = std::string("not started: no temporary file (") + std::strerror(errno) + ")";
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return run;
    }
    std::vector<char*> argv;
    std::string self = "/proc/self/exe", name = programName();
    argv.push_back(name.data());
    // argv needs writable char pointers, so the arguments are copied; the copies must stay
    // unchanged until the spawn.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    // What this process printed so far comes before the child's lines.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    // The error number is the return value, so the failure text comes from started and not from
    // errno.
    const int started = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        run.failure = std::string("not started: ") + std::strerror(started);
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            run.ended = true;
        else if (WIFEXITED(status))
            run.failure = "status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            run.failure = "signal " + std::to_string(WTERMSIG(status));
        else
            run.failure = "unknown end";
    }
    run.output = readWhole(out);
    run.errors = readWhole(err);
    return run;
}

void MessagesOnce::print(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (said_.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Returns the first line, in text order, that holds one of the signs, or an empty string if none
// does.
std::string skippedWork(const std::string& text)
{
    // The render paths' own words for work left out, and the benchmarks' failures.
    static const char* const kSigns[] = {"cannot create its", "no program for", "missing program", "skipped",
                                         "not drawn",         "made no",        "cannot be locked", "ozra_bench: "};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        for (const char* sign : kSigns)
            if (line.find(sign) != std::string::npos) return line;
    return {};
}

// Escapes regex metacharacters and anchors both ends: a.b becomes ^a\.b$, which matches neither
// axb nor a.bc.
std::string exactFilter(const std::string& name)
{
    std::string filter = "^";
    for (char c : name) {
        if (std::strchr(".^$|()[]{}*+?\\", c)) filter += '\\';
        filter += c;
    }
    return filter + "$";
}

}  // namespace ozra_bench
