/*
 * Sends generated payloads through CompressedFile in both directions and checks the bytes of the
 * container as well as the text of its failures. A container is a 16-byte header with the magic
 * CooC and a size field, then a zlib stream, then a 4-byte size when the header field is 0.
 * compress and decompress do the round trip over a MemoryFile; create takes no direction, so the
 * file it is given decides. A writer must be finished before its output is used, and a reader's
 * failure text is complete only once reading has ended.
 */
#include "engine/core/files/compressed_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/files/file_system.h"
#include "platform/os/byte_reader.h"
#include "tests/support/file_fixtures.h"

using namespace Ozra;
using ozra_test::Bytes;
using ozra_test::MemoryFile;
using ozra_test::patternBytes;
using ozra_test::writeCooC;

namespace {

constexpr int kWritable = kFileRead | kFileWrite;

uint32_t u32At(const Bytes& b, size_t at)
{
    return plat::os::ByteReader(b).u32At(at);
}

// Compresses payload through CompressedFile into a memory file with the given flags.
Bytes compress(const Bytes& payload, int flags, int level, uint32_t piece = 1000)
{
    // The CompressedFile works on inner through a pointer and does not own it, so inner is
    // declared first and outlives it.
    MemoryFile inner({}, flags);
    std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, level));
    EXPECT_NE(c, nullptr);
    for (size_t i = 0; i < payload.size(); i += piece) {
        // The last piece is cut to what is left: 2500 bytes go out as 1000, 1000 and 500. An empty
        // payload makes no write at all, and finish alone completes the container.
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, payload.size() - i));
        EXPECT_EQ(c->write(payload.data() + i, n), n);
    }
    EXPECT_EQ(c->size(), payload.size());
    // Some compressed data may still be held back until finish, so inner's bytes are taken only
    // after it.
    EXPECT_TRUE(c->finish());
    return inner.data();
}

// Reads a whole container back through CompressedFile in pieces.
// Reads the container to its end; failure, when given, receives what it reports.
Bytes decompress(const Bytes& container, uint32_t piece = 4096, std::string* failure = nullptr)
{
    MemoryFile inner(container);
    std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 0));
    if (!c) return {};
    Bytes out;
    Bytes buffer(piece);
    while (uint64_t n = c->read(buffer.data(), piece)) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    // tell counts inflated bytes, not the position in the container.
    EXPECT_EQ(c->tell(), out.size());
    // The text is taken after the read that returned 0, since a wrong size field is noticed only
    // when the stream has ended.
    if (failure) *failure = c->failure();
    return out;
}

}  // namespace

TEST(CompressedFile, SeekableAndStreamedContainersReadBackIdentically)
{
    Bytes payload = patternBytes(100000);
    // The header goes out before the payload size is known. A seekable file lets the writer return
    // and fill the size in; otherwise the field stays 0 and the size is added at the end.
    Bytes seekable = compress(payload, kWritable | kFileSeekable, 5);
    Bytes streamed = compress(payload, kWritable, 5);
    // Seekable: true size in the header; streamed: 0 there and the size last.
    EXPECT_EQ(u32At(seekable, 4), payload.size());
    EXPECT_EQ(u32At(streamed, 4), 0u);
    EXPECT_EQ(u32At(streamed, streamed.size() - 4), payload.size());
    EXPECT_EQ(streamed.size(), seekable.size() + 4);
    EXPECT_EQ(Bytes(seekable.begin(), seekable.begin() + 4), (Bytes{'C', 'o', 'o', 'C'}));
    EXPECT_EQ(decompress(seekable), payload);
    EXPECT_EQ(decompress(streamed), payload);
}

TEST(CompressedFile, ReadsContainersWrittenByPlainZlib)
{
    for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(70001)}) {
        Bytes payload = patternBytes(size, 3);
        for (bool trailer : {false, true}) {
            Bytes container = writeCooC(payload, trailer);
            MemoryFile inner(container);
            std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, -1));
            ASSERT_NE(c, nullptr);
            // An empty payload in the header form is ambiguous (0 means "size at the end").
            if (size > 0 || trailer) {
                EXPECT_EQ(c->size(), size);
            }
            EXPECT_EQ(c->name(), "memory");
            std::string failure, wholeFailure;
            EXPECT_EQ(decompress(container, 333, &failure), payload) << size << " " << trailer;
            // Read in one piece of exactly its size, then once more at the end.
            if (size > 0) {
                EXPECT_EQ(decompress(container, uint32_t(size), &wholeFailure), payload);
                EXPECT_EQ(wholeFailure, failure);
            }
            // Read to its end, a sound container reports nothing; the ambiguous one finds its size wrong.
            if (size > 0 || trailer) {
                EXPECT_EQ(failure, "");
            } else {
                // The header field is 0 and there is no trailer, so the last four bytes of the
                // stream itself are taken for the size, and they disagree with the 0 bytes
                // inflated.
                EXPECT_NE(failure.find("the size field says"), std::string::npos) << failure;
            }
        }
    }
}

TEST(CompressedFile, OutOfRangeLevelsCompressAtFive)
{
    Bytes payload = patternBytes(50000, 5);
    Bytes five = compress(payload, kWritable | kFileSeekable, 5);
    EXPECT_EQ(compress(payload, kWritable | kFileSeekable, -1), five);
    EXPECT_EQ(compress(payload, kWritable | kFileSeekable, 10), five);
    // Level 1 must give other bytes, or the two equal results above would not show that the level
    // is used.
    EXPECT_NE(compress(payload, kWritable | kFileSeekable, 1), five);
}

TEST(CompressedFile, WrongMagicLeavesThePlainFileAtTheStart)
{
    for (Bytes data : {Bytes{'C', 'o', 'o', 'X', 1, 2, 3, 4}, Bytes{'C', 'o'}, Bytes{}}) {
        MemoryFile inner(data);
        // Moving off the start first makes the check on tell meaningful: create has to put the
        // position back to 0, so that the caller can read the file as plain data.
        inner.seek(1);
        EXPECT_EQ(std::unique_ptr<CompressedFile>(CompressedFile::create(&inner, 5)), nullptr);
        EXPECT_EQ(inner.tell(), 0u);
    }
    EXPECT_EQ(CompressedFile::create(nullptr, 5), nullptr);
}

TEST(CompressedFile, DamagedContainersEndReadsEarlyWithoutCrashing)
{
    Bytes payload = patternBytes(60000, 9);
    Bytes good = writeCooC(payload, false);

    Bytes corrupt = good;
    // Starting at 40 leaves the 16-byte header and the first bytes of the stream whole, so create
    // still succeeds and the damage is met only while reading.
    for (size_t i = 40; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes headerOnly(good.begin(), good.begin() + 10);

    // Each says why, naming the file.
    const std::pair<const Bytes*, std::string> damagedCases[] = {
        {&corrupt, "CooC memory: the compressed data is damaged ("},
        {&truncated, "CooC memory: the compressed stream is cut short"},
    };
    for (const auto& [damaged, failure] : damagedCases) {
        MemoryFile inner(*damaged);
        std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 5));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->failure(), "");
        Bytes out(payload.size());
        uint64_t n = c->read(out.data(), static_cast<uint32_t>(out.size()));
        EXPECT_LT(n, payload.size());
        // Once a read has come back short because of damage, later reads give 0 bytes instead of
        // trying to go on.
        EXPECT_EQ(c->read(out.data(), 100), 0u);
        // Only the start of the text is compared, because the message for damaged data goes on
        // with a detail in parentheses.
        EXPECT_EQ(c->failure().substr(0, failure.size()), failure);
    }
    MemoryFile inner(headerOnly);
    EXPECT_EQ(std::unique_ptr<CompressedFile>(CompressedFile::create(&inner, 5)), nullptr);
    // The magic is right and the size field asks for a trailer, but 10 bytes are fewer than the 16
    // of the header, so create refuses it.
    Bytes tinyTrailer = {'C', 'o', 'o', 'C', 0, 0, 0, 0, 0, 0};
    MemoryFile tiny(tinyTrailer);
    EXPECT_EQ(std::unique_ptr<CompressedFile>(CompressedFile::create(&tiny, 5)), nullptr);
}

TEST(CompressedFile, CraftedSizeIsCappedAndReadsComeBackShort)
{
    Bytes payload = patternBytes(1000, 2);
    for (bool trailer : {false, true}) {
        Bytes container = writeCooC(payload, trailer);
        // The size field is the last four bytes when there is a trailer, and bytes 4 to 7 of the
        // header otherwise.
        size_t field = trailer ? container.size() - 4 : 4;
        for (int i = 0; i < 4; ++i) container[field + static_cast<size_t>(i)] = 0xFF;
        MemoryFile inner(container);
        std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 5));
        ASSERT_NE(c, nullptr);
        // Only the stream counts towards the cap, without the header and trailer. A caller that
        // allocates size bytes, as below, is thus bounded by the real length of the file and not
        // by the 4294967295 it claims.
        uint64_t compressedBytes = container.size() - 16 - (trailer ? 4 : 0);
        EXPECT_EQ(c->size(), compressedBytes * CompressedFile::kMaxInflateRatio);
        Bytes out(c->size());
        EXPECT_EQ(c->read(out.data(), static_cast<uint32_t>(out.size())), payload.size());
        out.resize(payload.size());
        EXPECT_EQ(out, payload);
        // The lie is found once the stream has ended.
        EXPECT_EQ(c->failure(), "CooC memory: the size field says 4294967295 bytes but the stream inflates to 1000");
    }
}

TEST(CompressedFile, WriteReportsAcceptedBytesAndInnerFailures)
{
    Bytes payload = patternBytes(200000, 4);
    // Fails while the stream is written.
    {
        MemoryFile inner({}, kWritable | kFileSeekable);
        std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 5));
        ASSERT_NE(c, nullptr);
        // The budget is set after create, so the header is already written and the failure falls
        // in the stream.
        inner.writeBudget = 100;
        uint64_t accepted = 0;
        for (size_t i = 0; i < payload.size(); i += 20000) accepted += c->write(payload.data() + i, 20000);
        EXPECT_LT(accepted, payload.size());
        // The failure sticks: even a small write is refused afterwards, and finish reports it
        // again.
        EXPECT_EQ(c->write(payload.data(), 10), 0u);
        EXPECT_FALSE(c->finish());
    }
    // Fails only when the stream is finished.
    {
        MemoryFile inner({}, kWritable);
        std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 5));
        ASSERT_NE(c, nullptr);
        // These 100 bytes are accepted although inner can take nothing more by the time of finish.
        // A full count from write is no proof that the data arrived, so the result of finish has
        // to be checked.
        EXPECT_EQ(c->write(payload.data(), 100), 100u);
        inner.writeBudget = 0;
        EXPECT_FALSE(c->finish());
        EXPECT_FALSE(c->finish());
    }
    // Fails in the header: no object.
    {
        MemoryFile inner({}, kWritable);
        // Ten bytes are fewer than the 16-byte header, which create itself writes.
        inner.writeBudget = 10;
        EXPECT_EQ(std::unique_ptr<CompressedFile>(CompressedFile::create(&inner, 5)), nullptr);
    }
}

TEST(CompressedFile, SeekDoesNothingAndTellCountsBytesRead)
{
    Bytes payload = patternBytes(5000);
    MemoryFile inner(writeCooC(payload, false));
    std::unique_ptr<CompressedFile> c(CompressedFile::create(&inner, 5));
    ASSERT_NE(c, nullptr);
    uint8_t b[100];
    EXPECT_EQ(c->read(b, 100), 100u);
    c->seek(0);
    EXPECT_EQ(c->tell(), 100u);
    EXPECT_EQ(c->read(b, 10), 10u);
    // The byte after the ignored seek is number 100, not 0, so reading went on where it was.
    EXPECT_EQ(b[0], payload[100]);
    EXPECT_EQ(c->write(b, 10), 0u);  // a reader does not write
    EXPECT_EQ(c->reopen(), nullptr);
    EXPECT_EQ(c->archiveOffsetKB(), 0u);
}

TEST(CompressedFile, RoundTripThroughDiskFiles)
{
    ozra_test::TempFolder temp;
    std::string path = temp.file("model.xdn");
    Bytes payload = patternBytes(300000, 8);
    {
        std::unique_ptr<IFile> out(globalFileSystem().open(path, kFileSeekable | kFileWrite));
        ASSERT_NE(out, nullptr);
        // create gets a bare pointer and the caller keeps ownership. Leaving the block destroys c
        // before out and closes the file before it is opened again for reading.
        std::unique_ptr<CompressedFile> c(CompressedFile::create(out.get(), 5));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->write(payload.data(), static_cast<uint32_t>(payload.size())), payload.size());
        EXPECT_TRUE(c->finish());
    }
    std::unique_ptr<IFile> in(parseOpenMode(globalFileSystem(), path, "r"));
    ASSERT_NE(in, nullptr);
    std::unique_ptr<CompressedFile> c(CompressedFile::create(in.get(), 5));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->size(), payload.size());
    Bytes back(payload.size());
    EXPECT_EQ(c->read(back.data(), static_cast<uint32_t>(back.size())), payload.size());
    EXPECT_EQ(back, payload);
}
