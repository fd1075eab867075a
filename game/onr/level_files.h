// The level runtime's file helpers: folder listings and the check of names a level's files give.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/batch_queue.h"

class FlareSource;
class ScriptedObj;

// The names of folder's entries on disk, then in the archives, each part sorted by name (the
// disk's order is arbitrary), without "." and "..". The filter "FOLDERS" (any case) keeps the
// names without a "."; another filter keeps the names that hold it; an empty one keeps all.
std::vector<std::string> listLevelFolder(const std::string& folder, const std::string& filter);

// False for a name from a level's files that would leave the folder it is put under: one
// holding ".." or ":", or beginning with "/" or "\".
bool isSafeLevelFileName(const std::string& name);

// A deferred load of one object type: its model file's size (0 when it is not there) is taken
// when the task is made, so the queue can run the smallest models first.
class ScriptedObjLoad : public Ozra::BatchTask {
public:
    ScriptedObjLoad(ScriptedObj* type, std::string path, int flag, std::vector<std::string>* particles,
                    FlareSource* scene);
    void run() override;
    int32_t modelSize() const { return size_; }
    const std::string& path() const { return path_; }

private:
    int32_t size_ = 0;
    ScriptedObj* type_;
    std::string path_;
    int flag_;
    std::vector<std::string>* particles_;
    FlareSource* scene_;
};

// The order a level's queued loads run in: type loads smallest model first (equal sizes in queue
// order), then the other tasks (the map's objects, which need the types) in queue order.
void sortLoadTasks(std::vector<std::unique_ptr<Ozra::BatchTask>>& tasks);
