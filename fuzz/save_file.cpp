// Loads arbitrary bytes as the profile's save through a save utility in memory: the first poll
// takes the text in (or keeps a damaged one aside and recovers: a text that fails, or holds values
// of wrong types or out of their range). Whatever the profile then holds must write a text that
// reads back cleanly (every value of its type and in its range) into the same text.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "game/player/players_data.h"
#include "game/player/profile_text.h"
#include "tools/writers/bundled_menu.h"

namespace {

// "0" in memory: reads hand out the text with its zero byte, a damaged save moved aside is gone,
// every write succeeds. No backup.
class MemorySave : public ISaveUtil {
public:
    std::optional<std::string> file;

    int write(const char* text, size_t length, bool) override
    {
        file = std::string(text, length);
        return writeStatus_ = 0;
    }
    int read(std::vector<uint8_t>& bytes, bool) override
    {
        damaged_ = file && file->empty();
        if (!file || damaged_) return readStatus_ = 2;
        bytes.assign(file->begin(), file->end());
        bytes.push_back(0);
        return readStatus_ = 0;
    }
    int status(int which) override
    {
        int& status = which == 0 ? writeStatus_ : readStatus_;
        const int reported = status;
        status = 4;
        return reported;
    }
    ReadFailure lastReadFailure() const override { return damaged_ ? ReadFailure::Damaged : ReadFailure::Missing; }
    std::string lastReadReason() const override { return damaged_ ? "empty" : ""; }
    bool keepDamagedAside(const std::string&) override
    {
        file.reset();
        return true;
    }

private:
    int writeStatus_ = 4;
    int readStatus_ = 4;
    bool damaged_ = false;
};

// The demo's lists, in a game folder of the process's own (removed at exit); the profile's reset
// reads them there.
const std::filesystem::path& gameFolder()
{
    static const std::filesystem::path* folder = [] {
        auto* f = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("ozra_fuzz_save_file_" + std::to_string(getpid())));
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", *f / "data", "fuzz")) std::abort();
        return f;
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(*folder, error);
    }) == 0;
    (void)removedAtExit;
    return *folder;
}

// The profile loaded from text and polled once, in the game folder; its save text after.
std::string loadAndWrite(const std::string& text)
{
    MemorySave save;
    save.file = text;
    PlayersData profile(save);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(gameFolder());
    profile.loadProfile();
    profile.onSaveUtilPoll();
    std::filesystem::current_path(previous);
    std::string written;
    writeProfileText(profile, written);
    return written;
}

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        // The writer's text of the defaults, and of a profile holding texts that need escapes.
        MemorySave save;
        PlayersData profile(save);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(gameFolder());
        profile.resetToDefaults();
        std::filesystem::current_path(previous);
        std::string text;
        writeProfileText(profile, text);
        out.emplace_back(text.begin(), text.end());
        profile.rank = 12, profile.experience = 3400, profile.dlcCampaignProgress = 2;
        profile.levels[0] = {"data/levels/\"q\"\\\n", true, true, 900, 1200, 3};
        profile.globalStats[1] = {5, 6, 7, 8, 9, 10, 11, 12};
        profile.setControllerSettings(2, "WHEEL", {{"a b", 1}, {"end", 2}, {"SNAP", 3}});
        profile.changeSetting("NEW KEY", 4);
        text.clear();
        writeProfileText(profile, text);
        out.emplace_back(text.begin(), text.end());
        const std::string old = "RANK = 3\nEXP = 40\nSKILLS = { 1, 2, }\nLEVEL_DATA = {\n\t{ name = \"x\", done = true },\n}";
        out.emplace_back(old.begin(), old.end());
        // Values of wrong types and out of their range: the save is kept aside, skill levels held.
        const std::string wrong =
            "LEVEL_DATA = 5\nRANK = \"top\"\nEXP = 1e308\nSKILLS = { 0/0, 1e308, \"x\", {}, -1/0, }\nPERKS = { 400, -2, }";
        out.emplace_back(wrong.begin(), wrong.end());
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".lua");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    const std::string written = loadAndWrite(std::string(bytes.begin(), bytes.end()));
    // The utility reads no save above 1 MiB: a text assigned past that is not read back here.
    if (written.size() > (size_t(1) << 20)) return 0;
    const ProfileTextRead again = readProfileText(written.data(), written.size(), size_t(-1));
    if (!again.clean) std::abort();
    if (loadAndWrite(written) != written) std::abort();
    return 0;
}
