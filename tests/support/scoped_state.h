// Guards that put process-wide state back when a test ends, whether it passed
// or stopped at a failed assertion, so the tests after it in the same binary
// start from what they expect.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engineslowlevel/corelib/common/log.h"

namespace test_support {

// The program log's mute flags and channel (start-up unmutes it).
class ProgramLogGuard {
public:
    ProgramLogGuard() : saved_(Ozra::programLog()) {}
    ~ProgramLogGuard() { Ozra::programLog() = saved_; }
    ProgramLogGuard(const ProgramLogGuard&) = delete;
    ProgramLogGuard& operator=(const ProgramLogGuard&) = delete;

private:
    Ozra::LogRecord saved_;
};

// An environment variable, set (or unset with null) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name), had_(std::getenv(name) != nullptr)
    {
        if (had_) old_ = std::getenv(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// The working folder, moved to path for the life of the object.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentPath() { std::filesystem::current_path(previous_); }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace test_support
