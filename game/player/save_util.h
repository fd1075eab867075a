// Where the profile's save text goes and comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Status codes: 0 done, 2 failed, 4 idle (nothing to report).
class ISaveUtil {
public:
    virtual int write(const char* text, size_t length, bool notice) = 0;
    virtual int read(std::vector<uint8_t>& bytes, bool flag) = 0;
    // which 0: the last write, else the last read; reported once, then 4.
    virtual int status(int which) = 0;
    virtual ~ISaveUtil() = default;

    // Why the last read failed: nothing there (a first run), or a file that is there but cannot
    // be taken (empty, over the size limit, unreadable).
    enum class ReadFailure { None, Missing, Damaged };
    virtual ReadFailure lastReadFailure() const { return ReadFailure::Missing; }
    // For Damaged: why ("empty", "larger than 1 MiB", "unreadable: <reason>").
    virtual std::string lastReadReason() const { return {}; }
    // The save's path and its backup's, for the profile's lines.
    virtual std::string path() const { return {}; }
    virtual std::string backupPath() const { return {}; }
    // Moves the damaged save aside as "<path>.damaged-<UTC time>", printing one line that names it
    // and the reason. When it cannot be moved (also said in that line) it returns false and every
    // write fails until a later move succeeds: a damaged save is never overwritten.
    virtual bool keepDamagedAside(const std::string& reason) { (void)reason; return true; }
    // The backup whole into bytes: 0 read, 2 none, empty, over the size limit or unreadable.
    // Sets no status.
    virtual int readBackup(std::vector<uint8_t>& bytes) { (void)bytes; return 2; }
    // Where the save stands after what this run did with it: "saved" (the last write went
    // through), "not saved: <why>" (it failed, a damaged save is in the way, or nothing was ever
    // read or written), else "loaded".
    virtual std::string outcome() const { return "not saved: not loaded"; }
};

// Nothing to write to or read from: every write and read fails, and there is never anything to
// report.
class NullSaveUtil : public ISaveUtil {
public:
    int write(const char*, size_t, bool) override { return 2; }
    int read(std::vector<uint8_t>&, bool) override { return 2; }
    int status(int) override { return 4; }
};

// The save file "0" in the user's data folder (Ozra::userDataFolder), written atomically.
class PCSaveUtil : public ISaveUtil {
public:
    // The process-wide utility on Ozra::userDataFolder(), made on first use.
    static PCSaveUtil& instance();
    // A utility on the given folder, which is made (mode 0700, with its parents) at the first
    // write when missing.
    explicit PCSaveUtil(std::string folder);

    // The text goes to "0.tmp" (mode 0600), is synced and renamed over "0"; a "0" that last read
    // well is kept as "0.bak" first; the folder is synced. 2, "0" untouched and one line naming
    // the path and the failed step on any failure. The process's exit guard is held throughout:
    // an exit asked for meanwhile (a window closed) waits for the write to end.
    int write(const char* text, size_t length, bool notice) override;
    // The file whole, with one zero byte after it; a file above 1 MiB is refused before reading.
    // A damaged file (empty, too large, unreadable) is not overwritten: writes fail until
    // keepDamagedAside moved it.
    int read(std::vector<uint8_t>& bytes, bool flag) override;
    int status(int which) override;

    ReadFailure lastReadFailure() const override { return readFailure_; }
    std::string lastReadReason() const override { return readReason_; }
    std::string path() const override { return folder_ + "/0"; }
    std::string backupPath() const override { return folder_ + "/0.bak"; }
    bool keepDamagedAside(const std::string& reason) override;
    int readBackup(std::vector<uint8_t>& bytes) override;
    // Safe from any thread: the writes, reads and moves of the save hold the process's exit
    // guard, and so does this.
    std::string outcome() const override;

    const std::string& folder() const { return folder_; }

    // The largest save that is read.
    static constexpr size_t kMaxSaveBytes = size_t(1) << 20;

    // For tests: asked before each step of a write with the step's name ("make folder",
    // "create", "write", "sync", "close", "backup", "rename", "sync folder") and before
    // keepDamagedAside moves the file ("keep aside"); an errno it returns fails that step as if
    // the system had said it, 0 lets the step run.
    static std::function<int(const char* step)> failStepForTests;

private:
    std::string folder_;
    int writeStatus_ = 4;
    int readStatus_ = 4;
    ReadFailure readFailure_ = ReadFailure::None;
    std::string readReason_;
    bool lastReadGood_ = false;     // "0" as it stands read well (or was written by us)
    bool damagedInPlace_ = false;   // a damaged "0" could not be moved aside: no writes
    bool read_ = false;             // a read was made
    bool wrote_ = false;            // a write was asked for
    std::string writeFailure_;      // why the last write failed ("" when it went through)
};
