/*
 * Packs archives in memory, runs tests inside a temporary working folder, and passes file opens on
 * to the engine's global file system while counting them.
 */
#include "tests/support/archive_fixtures.h"

#include <filesystem>

#include "tools/writers/blob_writer.h"

namespace ozra_test {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes packArchive(const ArchiveFiles& files)
{
    Ozra::BlobWriter writer;
    for (const auto& [path, contents] : files) writer.add(path, bytesOf(contents));
    return writer.build();
}

Ozra::IFile* CountingFileSystem::open(const std::string& path, int flags)
{
    // Counted before the open, so a failed try counts too; a path not seen before starts from 0.
    ++opens[path];
    lastFlags = flags;
    return Ozra::globalFileSystem().open(path, flags);
}

bool CountingFileSystem::list(const std::string& directory, std::vector<Ozra::DirEntry>& entries)
{
    return Ozra::globalFileSystem().list(directory, entries);
}

WorkingFolder::WorkingFolder() : previous_(std::filesystem::current_path().string())
{
    std::filesystem::create_directory(folder_.file("data"));
    std::filesystem::current_path(folder_.path());
}

// The body runs before folder_ is destroyed, so the process has left the folder by the time it is
// removed.
WorkingFolder::~WorkingFolder() { std::filesystem::current_path(previous_); }

void WorkingFolder::write(const std::string& relativePath, const Bytes& bytes) const
{
    const std::filesystem::path target = folder_.file(relativePath);
    std::filesystem::create_directories(target.parent_path());
    writeBytes(target.string(), bytes);
}

void putWord(Bytes& bytes, size_t offset, uint32_t value)
{
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11. An offset past the end throws from
    // at() instead of writing outside the vector.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}

}  // namespace ozra_test
