/*
 * Checks that a queue runs its tasks in order, takes additions made during the run, and is empty
 * afterwards, with each task's letter in a shared string as the record.
 */
#include "engine/core/loop/batch_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ozra::BatchQueue;
using Ozra::BatchTask;

// Writes its letter when it runs; the first one queues another.
struct Letter : BatchTask {
    Letter(std::string& out, char c, BatchQueue* more = nullptr) : out(out), c(c), more(more) {}
    void run() override
    {
        out += c;
        if (more) more->add(std::make_unique<Letter>(out, 'x'));
    }
    // Held by reference, so the string must outlive the queued tasks.
    std::string& out;
    char c;
    BatchQueue* more;
};

TEST(BatchQueue, RunsTasksInOrderIncludingThoseQueuedWhileRunningThenDropsThem)
{
    BatchQueue queue;
    std::string out;
    queue.add(std::make_unique<Letter>(out, 'a', &queue));
    queue.add(std::make_unique<Letter>(out, 'b'));
    EXPECT_EQ(std::make_unique<Letter>(out, 'c')->tag, -1);
    queue.runAll();
    // 'a' adds 'x' behind the waiting 'b', hence "abx".
    EXPECT_EQ(out, "abx");
    EXPECT_EQ(queue.size(), 0u);
    queue.runAll();
    EXPECT_EQ(out, "abx");
}

}  // namespace
