/*
 * Fills a counter table to its limit, then frees and refills entries to show how slots are chosen
 * and what they keep. Handles are pointers into the table, so comparing them tells which slot was
 * taken.
 */
#include "engine/core/loop/stat_counter_table.h"

#include <gtest/gtest.h>

#include "engineslowlevel/corelib/common/lock.h"

namespace {

using Ozra::StatCounter;
using Ozra::StatCounterTable;

TEST(StatCounterTable, SixtyFifthCounterIsRefusedAndAFreedEntryIsReused)
{
    StatCounterTable table;
    StatCounter* handles[StatCounterTable::kEntries];
    for (int i = 0; i < StatCounterTable::kEntries; ++i) {
        handles[i] = table.add("game.spawned objs", static_cast<uint8_t>(i & 1));  // one name may repeat
        ASSERT_EQ(handles[i], table.entry(i));
    }
    EXPECT_EQ(table.add("one too many", 0), nullptr);

    // The value survives removal and re-registration; only the name frees the entry.
    Ozra::atomicIncrement(&handles[17]->value);
    table.remove(handles[17]);
    StatCounter* again = table.add("game.physics calc", 1);
    EXPECT_EQ(again, handles[17]);
    EXPECT_STREQ(again->name, "game.physics calc");
    EXPECT_EQ(again->kind, 1);
    EXPECT_EQ(again->value, 1);
    // One removal and one add leave all the entries taken again, so this add must fail.
    EXPECT_EQ(table.add("still full", 0), nullptr);
}

TEST(StatCounterTable, TakesTheFirstFreeEntryInTableOrder)
{
    StatCounterTable table;
    StatCounter* a = table.add("a", 0);
    StatCounter* b = table.add("b", 0);
    table.add("c", 0);
    // b is freed before a, yet a is refilled first: table position decides, not the order of
    // freeing.
    table.remove(b);
    table.remove(a);
    EXPECT_EQ(table.add("d", 0), a);
    EXPECT_EQ(table.add("e", 0), b);
    EXPECT_EQ(&StatCounterTable::instance(), &StatCounterTable::instance());
}

}  // namespace
