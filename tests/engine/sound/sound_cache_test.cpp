/*
 * Drives the sound cache over an in-memory file system, so that no disk file decides the outcome.
 * A test puts bytes into the fixture's disk, acquires names through the cache, and then compares
 * the samples, the entry list, the log of opens and the printed text. Loading at once and deferred
 * loading take separate paths: a deferred acquire hands out a record that stays invalid until
 * loadDeferred runs. The last test reads the built-in empty sound directly, without a cache.
 */
#include "engine/sound/sound_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::ScopedRecordingAudio;

// Sound files in memory, each with the archive position its opens report; every open is logged.
class SoundFiles : public IFileSystem {
public:
    struct Entry {
        std::vector<uint8_t> bytes;
        uint64_t offsetKB = 0;
    };
    class File : public MemFile {
    public:
        // The pointer leads into the map entry's bytes; std::map leaves its nodes in place, so
        // adding more files does not move them.
        File(Entry& e, const std::string& name) : MemFile(e.bytes.data(), uint32_t(e.bytes.size()), kFileRead, name), key_(e.offsetKB) {}
        uint64_t archiveOffsetKB() override { return key_; }

    private:
        uint64_t key_;
    };

    IFile* open(const std::string& path, int flags) override
    {
        // Logged before the lookup, so an open that finds nothing counts too; the deferred test
        // relies on this for gone.wav.
        opens.push_back(path);
        lastFlags = flags;
        auto it = files.find(path);
        return it == files.end() ? nullptr : new File(it->second, path);
    }
    bool list(const std::string&, std::vector<DirEntry>&) override { return false; }
    bool move(const std::string&, const std::string&) override { return false; }

    std::map<std::string, Entry> files;
    std::vector<std::string> opens;
    int lastFlags = 0;
};

std::vector<uint8_t> wav(int frames) { return wavPcm16(1, 8000, std::vector<int16_t>(size_t(frames), 500)); }

struct CacheFixture : testing::Test {
    // Members are built in declaration order, not in this list's order, so manager already exists
    // when the cache gets its address. They are destroyed in reverse: the cache goes before the
    // manager and the files it was given, and audio goes last.
    CacheFixture() : archives(disk), files(archives, disk), cache(&manager, "data/sounds/", files) {}
    ScopedRecordingAudio audio;
    SoundFiles disk;
    ArchiveManager archives;
    DataFiles files;
    SoundManager manager{0, 0};
    SoundCache cache;
};

TEST_F(CacheFixture, SharedNamesCountReferencesAndReleaseMovesTheLastEntry)
{
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) disk.files["data/sounds/" + std::string(n)] = {wav(100), 0};
    SoundSample* a = cache.acquire("a.wav", false);
    SoundSample* b = cache.acquire("b.wav", false);
    SoundSample* c = cache.acquire("c.wav", false);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(disk.lastFlags, kFileRead | kFileUncached);
    // A second acquire returns the same sample and raises its count to 2, so two releases are
    // needed before it goes.
    EXPECT_EQ(cache.acquire("a.wav", false), a);
    EXPECT_EQ(cache.findBySample(a)->refCount, 2);

    // A voice on a survives the first release and stops with the last.
    const SoundHandle h = manager.play(a, 1, 0, 1.0f);
    cache.release(a);
    EXPECT_NE(manager.voice(h), nullptr);
    cache.release(a);
    EXPECT_EQ(manager.voice(h), nullptr);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].name, "data/sounds/c.wav");  // the last entry took the freed place
    // Names must still lead to their own samples after c moved from place 2 to 0. These two calls
    // also raise both counts to 2, which the last check of b relies on.
    EXPECT_EQ(cache.acquire("b.wav", false), b);
    EXPECT_EQ(cache.acquire("c.wav", false), c);

    // A missing sound loaded at once: null and no entry; releasing null or a stranger does nothing.
    EXPECT_EQ(cache.acquire("missing.wav", false), nullptr);
    EXPECT_EQ(cache.entries().size(), 2u);
    cache.release(nullptr);
    SoundSample stranger;
    cache.release(&stranger);
    EXPECT_EQ(cache.findBySample(b)->refCount, 2);
}

TEST_F(CacheFixture, DeferredLoadsRunInArchiveOrderAndMissingOnesGetTheEmptyWav)
{
    // The offsets (900, 4, 50) differ in order from the acquires below, so loading in acquire
    // order would fail the test.
    disk.files["data/sounds/late.wav"] = {wav(300), 900};
    disk.files["data/sounds/early.wav"] = {wav(200), 4};
    disk.files["data/sounds/middle.wav"] = {wav(100), 50};
    cache.setDeferring();
    SoundSample* late = cache.acquire("late.wav", false);
    SoundSample* missing = cache.acquire("gone.wav", false);
    SoundSample* early = cache.acquire("early.wav", false);
    SoundSample* middle = cache.acquire("middle.wav", true);
    ASSERT_TRUE(late && missing && early && middle);
    EXPECT_FALSE(late->isValid());
    EXPECT_EQ(cache.acquire("late.wav", false), late);
    EXPECT_TRUE(disk.opens.empty());

    cache.loadDeferred();
    EXPECT_FALSE(cache.deferring());
    // Keys first in entry order, then the loads by key (a missing file counts as 0).
    const std::vector<std::string> loads(disk.opens.begin() + 4, disk.opens.end());
    // Four entries make four opens for the keys, which are skipped here; the repeated late.wav
    // added no entry. The sorted keys are then 0 for gone.wav, 4, 50 and 900.
    EXPECT_EQ(loads, (std::vector<std::string>{"data/sounds/gone.wav", "data/sounds/early.wav",
                                               "data/sounds/middle.wav", "data/sounds/late.wav"}));
    EXPECT_EQ(late->length, 300);
    EXPECT_EQ(early->length, 200);
    EXPECT_TRUE(middle->isStreamed());
    EXPECT_TRUE(missing->isValid());
    EXPECT_EQ(missing->length, 52);
    EXPECT_EQ(missing->rate, 44100);
    for (const SoundCacheEntry& e : cache.entries()) EXPECT_EQ(e.flags & kCacheDeferred, 0u);
}

// A sound that cannot be used says once which file and why; a deferred one
// then falls back to the empty sound, one loaded at once is null.
TEST_F(CacheFixture, FailingSoundsSayWhichFileAndWhyThenFallBack)
{
    std::vector<uint8_t> cut = wav(100);
    // Twenty bytes hold the 12-byte RIFF header and the 8-byte header of the "fmt " chunk, but
    // none of its content.
    cut.resize(20);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        std::string message;
    };
    const Case cases[] = {
        {"gone.wav", {}, "Sound data/sounds/gone.wav: not found"},
        {"cut.wav", cut, "WAV data/sounds/cut.wav: the \"fmt \" chunk is cut short"},
        {"text.wav", {'h', 'e', 'l', 'l', 'o', '!'},
         "Sound data/sounds/text.wav: neither a WAV (\"RIFF\") nor an Ogg (\"OggS\") file"},
        {"junk.ogg", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 1, 2, 3},
         "Ogg data/sounds/junk.ogg: not an Ogg Vorbis stream with 1 to 8 channels and a sample rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) disk.files["data/sounds/" + std::string(c.name)] = {c.bytes, 0};
        for (bool deferred : {false, true}) {
            SoundCache own(&manager, "data/sounds/", files);
            if (deferred) own.setDeferring();
            // The capture spans both calls, so a message printed by each of them would fail the
            // comparison. It ends before the first ASSERT, whose early return would otherwise
            // leave stdout captured.
            testing::internal::CaptureStdout();
            SoundSample* sample = own.acquire(c.name, false);
            if (deferred) own.loadDeferred();
            const std::string said = testing::internal::GetCapturedStdout();
            if (deferred) {
                ASSERT_NE(sample, nullptr);
                EXPECT_EQ(sample->length, 52);  // the empty sound
                EXPECT_EQ(said, c.message + (c.bytes.empty() ? "; the empty sound stands in\n" : "\n"));
            } else {
                EXPECT_EQ(sample, nullptr);
                EXPECT_EQ(said, c.message + "\n");
            }
        }
    }
}

TEST(MemFile, SeeksAnywhereAndReadsNothingPastTheEnd)
{
    std::unique_ptr<IFile> f(openEmptyWav());
    EXPECT_EQ(f->size(), 148u);
    EXPECT_EQ(f->name(), "empty.wav");
    uint8_t buf[16] = {};
    f->seek(140);
    EXPECT_EQ(f->read(buf, 16), 8u);
    // The end itself, one past it, the largest value and 2^40. Adding 16 to the largest would wrap
    // round to 15, and 2^40 cut to 32 bits is 0, so both could pass for positions inside the 148
    // bytes.
    for (uint64_t pos : {uint64_t(148), uint64_t(149), uint64_t(-1), uint64_t(1) << 40}) {
        f->seek(pos);
        EXPECT_EQ(f->read(buf, 16), 0u) << pos;
    }
}

}  // namespace
