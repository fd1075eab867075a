/*
 * Lists a level's folders, checks the names its files give and orders its queued loads. A
 * ScriptedObjLoad looks up its model's size when it is made and keeps its arguments until run
 * passes them to the type's load. sortLoadTasks compares those stored sizes, so sorting needs no
 * file access.
 */
#include "game/onr/level_files.h"

#include <algorithm>
#include <limits>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "game/scene/objects/scripted_obj.h"

std::vector<std::string> listLevelFolder(const std::string& folder, const std::string& filter)
{
    std::vector<Ozra::DirEntry> entries;
    const int fromArchives = Ozra::listDirectory(folder, entries);
    // The entries from archives are taken to stand at the end: 10 entries with 3 from archives
    // leave the first 7 as the disk part. A negative answer counts as none.
    const size_t diskCount = entries.size() - size_t(std::max(fromArchives, 0));
    auto byName = [](const Ozra::DirEntry& a, const Ozra::DirEntry& b) { return a.name < b.name; };
    std::sort(entries.begin(), entries.begin() + std::ptrdiff_t(diskCount), byName);
    std::sort(entries.begin() + std::ptrdiff_t(diskCount), entries.end(), byName);
    const bool folders = Ozra::toUpper(filter) == "FOLDERS";
    std::vector<std::string> names;
    for (const Ozra::DirEntry& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        if (folders ? e.name.find('.') != std::string::npos : e.name.find(filter) == std::string::npos) continue;
        names.push_back(e.name);
    }
    return names;
}

bool isSafeLevelFileName(const std::string& name)
{
    return name.find("..") == std::string::npos && name.find(':') == std::string::npos &&
           (name.empty() || (name[0] != '/' && name[0] != '\\'));
}

ScriptedObjLoad::ScriptedObjLoad(ScriptedObj* type, std::string path, int flag, std::vector<std::string>* particles,
                                 FlareSource* scene)
    : type_(type), path_(std::move(path)), flag_(flag), particles_(particles), scene_(scene)
{
    // A failed lookup leaves size 0, so that load sorts first; a size beyond int32_t is capped,
    // not wrapped to a negative one.
    if (uint64_t size = 0; Ozra::dataFiles().fileSize(path_, &size))
        size_ = int32_t(std::min<uint64_t>(size, uint64_t(std::numeric_limits<int32_t>::max())));
}

void ScriptedObjLoad::run() { type_->load(path_, flag_ != 0, particles_, scene_); }

void sortLoadTasks(std::vector<std::unique_ptr<Ozra::BatchTask>>& tasks)
{
    // Other tasks get a key above any int32_t size, which puts them last; the stable sort then
    // keeps their queue order.
    auto sizeOf = [](const std::unique_ptr<Ozra::BatchTask>& task) -> int64_t {
        const auto* load = dynamic_cast<const ScriptedObjLoad*>(task.get());
        return load ? load->modelSize() : std::numeric_limits<int64_t>::max();
    };
    std::stable_sort(tasks.begin(), tasks.end(), [&](const auto& a, const auto& b) { return sizeOf(a) < sizeOf(b); });
}
