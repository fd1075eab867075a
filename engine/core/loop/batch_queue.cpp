#include "engine/core/loop/batch_queue.h"

namespace Ozra {

void BatchQueue::runAll()
{
    // By index: a task may queue more while it runs.
    for (std::size_t i = 0; i < tasks_.size(); ++i) tasks_[i]->run();
    tasks_.clear();
}

}  // namespace Ozra
