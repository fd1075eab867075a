// Load tasks queued while a level loads and run later, in the order they were queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ozra {

// One queued load task.
class BatchTask {
public:
    virtual ~BatchTask() = default;
    virtual void run() = 0;

    int32_t tag = -1;  // left to the queue's owner
};

class BatchQueue {
public:
    void add(std::unique_ptr<BatchTask> task) { tasks_.push_back(std::move(task)); }
    // Runs every task in order (tasks a run adds included), then drops them all.
    void runAll();
    std::size_t size() const { return tasks_.size(); }
    // Hands the queued tasks over to run in an order of the caller's; the queue is left empty.
    std::vector<std::unique_ptr<BatchTask>> take() { return std::exchange(tasks_, {}); }

private:
    std::vector<std::unique_ptr<BatchTask>> tasks_;
};

}  // namespace Ozra
