#include "game/player/save_util.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "engine/core/files/system_info.h"
#include "platform/os/os.h"
#include "platform/os/user_files.h"

namespace {

// Prints one line of the profile's and flushes it, so it is seen even when the program dies next.
void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A damaged save's line goes to standard error with the program's other failures.
void printFault(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The current UTC time as "YYYYMMDDTHHMMSSZ".
std::string utcStamp()
{
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return text;
}

// Reads a save whole under the size limit: None with the bytes and one zero byte after them,
// Missing when nothing is there, Damaged with the reason otherwise.
ISaveUtil::ReadFailure readLimited(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason)
{
    using Failure = ISaveUtil::ReadFailure;
    bytes.clear();
    plat::os::ExactInfo info;
    if (const int error = plat::os::statExact(path, &info)) {
        // Nothing there, or a file where a folder of the path should be: no save either way.
        if (error == ENOENT || error == ENOTDIR) return Failure::Missing;
        *reason = "unreadable: " + plat::os::errorText(error);
        return Failure::Damaged;
    }
    if (info.folder) {
        *reason = "unreadable: " + plat::os::errorText(EISDIR);
        return Failure::Damaged;
    }
    if (!info.regular) {
        *reason = "unreadable: not a plain file";
        return Failure::Damaged;
    }
    // Refused before a byte is read, however large it claims to be.
    if (info.size > PCSaveUtil::kMaxSaveBytes) {
        *reason = "larger than 1 MiB";
        return Failure::Damaged;
    }
    plat::os::FileHandle file = plat::os::kInvalidFile;
    if (const int error = plat::os::openForReading(path, &file)) {
        *reason = "unreadable: " + plat::os::errorText(error);
        return Failure::Damaged;
    }
    // One byte more than it had tells a file that grew since it was looked at; it is then read on
    // up to one byte past the limit.
    bytes.resize(size_t(info.size) + 1);
    size_t got = 0;
    int error = plat::os::readUpTo(file, bytes.data(), bytes.size(), &got);
    if (!error && got == bytes.size()) {
        bytes.resize(PCSaveUtil::kMaxSaveBytes + 1);
        size_t more = 0;
        error = plat::os::readUpTo(file, bytes.data() + got, bytes.size() - got, &more);
        got += more;
    }
    plat::os::closeFile(file);
    if (error || got == 0 || got > PCSaveUtil::kMaxSaveBytes) {
        *reason = error ? "unreadable: " + plat::os::errorText(error) : got == 0 ? "empty" : "larger than 1 MiB";
        bytes.clear();
        return Failure::Damaged;
    }
    bytes.resize(got + 1);
    bytes[got] = 0;
    return Failure::None;
}

// The test seam's answer for a step: an errno to fail it with, or 0.
int injected(const char* step)
{
    return PCSaveUtil::failStepForTests ? PCSaveUtil::failStepForTests(step) : 0;
}

}  // namespace

std::function<int(const char* step)> PCSaveUtil::failStepForTests;

PCSaveUtil& PCSaveUtil::instance()
{
    static PCSaveUtil util(Ozra::userDataFolder());
    return util;
}

PCSaveUtil::PCSaveUtil(std::string folder) : folder_(std::move(folder)) {}

int PCSaveUtil::write(const char* text, size_t length, bool notice)
{
    (void)notice;
    // A window closed meanwhile ends the process only once the folder holds a whole save again.
    const std::lock_guard<std::recursive_mutex> guard(plat::os::exitGuard());
    writeStatus_ = 2;
    wrote_ = true;
    if (damagedInPlace_) {
        writeFailure_ = "a damaged save is in its place";
        printLine("profile: " + path() + ": not saved: " + writeFailure_);
        return writeStatus_;
    }

    const std::string target = path();
    const std::string temporary = target + ".tmp";
    const std::string backup = backupPath();
    const std::string backupTemporary = backup + ".tmp";
    plat::os::FileHandle file = plat::os::kInvalidFile;
    const char* failedStep = nullptr;
    std::string failedPath;
    int error = 0;
    // Runs one step unless an earlier one failed; remembers the first failure.
    auto step = [&](const char* name, const std::string& acted, auto&& run) {
        if (failedStep) return;
        error = injected(name);
        if (!error) error = run();
        if (error) {
            failedStep = name;
            failedPath = acted;
        }
    };

    step("make folder", folder_, [&] { return plat::os::makePrivateFolders(folder_); });
    step("create", temporary, [&] { return plat::os::createPrivateFile(temporary, &file); });
    step("write", temporary, [&] { return plat::os::writeWhole(file, text, length); });
    step("sync", temporary, [&] { return plat::os::syncFile(file); });
    step("close", temporary, [&] {
        const int closed = plat::os::closeChecked(file);
        file = plat::os::kInvalidFile;
        return closed;
    });
    // The save that read well is kept as the backup; "0" itself stays in place all the while.
    if (lastReadGood_) {
        step("backup", backup, [&] {
            int made = plat::os::linkFile(target, backupTemporary);
            // A second name left by a write that was cut short goes first.
            if (made == EEXIST) {
                plat::os::removeExact(backupTemporary);
                made = plat::os::linkFile(target, backupTemporary);
            }
            // No "0" (removed since it was read): there is nothing to keep.
            if (made == ENOENT) return 0;
            // Where no second name can be made, a synced copy stands in.
            if (made == EPERM || made == EOPNOTSUPP || made == EXDEV || made == EMLINK)
                made = plat::os::copyFileSynced(target, backupTemporary);
            if (!made) made = plat::os::renameExact(backupTemporary, backup);
            if (made) plat::os::removeExact(backupTemporary);
            return made;
        });
    }
    step("rename", temporary, [&] { return plat::os::renameExact(temporary, target); });
    const bool replaced = !failedStep;
    step("sync folder", folder_, [&] { return plat::os::syncFolder(folder_); });

    if (file != plat::os::kInvalidFile) plat::os::closeFile(file);
    // What stands at "0" now is ours: the next write keeps it as the backup.
    if (replaced) lastReadGood_ = true;
    if (failedStep) {
        if (!replaced) plat::os::removeExact(temporary);
        writeFailure_ = std::string(failedStep) + " failed: " + plat::os::errorText(error);
        printLine("profile: " + failedPath + ": not saved: " + writeFailure_);
        return writeStatus_;
    }
    writeFailure_.clear();
    writeStatus_ = 0;
    return writeStatus_;
}

int PCSaveUtil::read(std::vector<uint8_t>& bytes, bool flag)
{
    (void)flag;
    const std::lock_guard<std::recursive_mutex> guard(plat::os::exitGuard());
    read_ = true;
    readReason_.clear();
    readFailure_ = readLimited(path(), bytes, &readReason_);
    lastReadGood_ = readFailure_ == ReadFailure::None;
    // A damaged save is not written over until it is kept aside.
    if (readFailure_ == ReadFailure::Damaged) damagedInPlace_ = true;
    readStatus_ = lastReadGood_ ? 0 : 2;
    return readStatus_;
}

int PCSaveUtil::status(int which)
{
    int& status = which == 0 ? writeStatus_ : readStatus_;
    const int reported = status;
    status = 4;
    return reported;
}

bool PCSaveUtil::keepDamagedAside(const std::string& reason)
{
    const std::lock_guard<std::recursive_mutex> guard(plat::os::exitGuard());
    const std::string target = path();
    const std::string stamped = target + ".damaged-" + utcStamp();
    std::string aside = stamped;
    for (int n = 2; plat::os::existsExact(aside) && n < 10000; ++n) aside = stamped + "-" + std::to_string(n);
    int error = injected("keep aside");
    if (!error) error = plat::os::existsExact(aside) ? EEXIST : plat::os::renameExact(target, aside);
    // Nothing left in its place: there is nothing to keep and nothing to protect.
    if (error == ENOENT && !plat::os::existsExact(target)) error = 0;
    if (error) {
        damagedInPlace_ = true;
        printFault("profile: " + target + ": damaged: " + reason + "; not kept aside: " + plat::os::errorText(error) +
                  "; it is not overwritten");
        return false;
    }
    if (plat::os::existsExact(aside)) printFault("profile: " + target + ": damaged: " + reason + "; kept as " + aside);
    damagedInPlace_ = false;
    lastReadGood_ = false;
    return true;
}

std::string PCSaveUtil::outcome() const
{
    const std::lock_guard<std::recursive_mutex> guard(plat::os::exitGuard());
    if (damagedInPlace_) return "not saved: a damaged save is in its place";
    if (wrote_) return writeFailure_.empty() ? "saved" : "not saved: " + writeFailure_;
    // A save read whole but kept aside afterwards (its text damaged) was not loaded.
    if (read_ && readFailure_ == ReadFailure::None && lastReadGood_) return "loaded";
    return "not saved: not loaded";
}

int PCSaveUtil::readBackup(std::vector<uint8_t>& bytes)
{
    std::string reason;
    return readLimited(backupPath(), bytes, &reason) == ReadFailure::None ? 0 : 2;
}
