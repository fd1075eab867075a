/*
 * Checks how the two id tables hand out, free and reuse ids, one holding pointers and the other
 * holding records by value. Most tests fill a table, remove some ids and then read the order in
 * which new ids come back, because that order depends on where the search for a free slot resumes.
 * Counted shows through its live count whether the record table builds and destroys each record
 * exactly once.
 */
#include "engine/renderscene/slot_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ozra::RenderScene::HandleTable;
using Ozra::RenderScene::SlotArray;

namespace {

// A record that counts its live copies, so that a destroy of a never-built slot shows.
struct Counted {
    static inline int live = 0;
    std::string text;
    explicit Counted(std::string t) : text(std::move(t)) { ++live; }
    // Declaring this leaves the type without a move constructor, so a move also lands here and is
    // counted.
    Counted(const Counted& o) : text(o.text) { ++live; }
    ~Counted() { --live; }
};

std::vector<int32_t> handleIds(const HandleTable<int>& t)
{
    std::vector<int32_t> ids;
    t.forEach([&](int32_t id, int*) { ids.push_back(id); });
    return ids;
}

}  // namespace

TEST(SlotTables, FirstInsertGivesIdZeroInEightSlotsAndFreedIdsOfAFullTableComeBackFirst)
{
    HandleTable<int> handles;
    SlotArray<Counted> records;
    int values[9] = {};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(handles.insert(&values[i]), i);
        EXPECT_EQ(records.insert(Counted(std::to_string(i))), i);
        EXPECT_EQ(handles.capacity(), 8);
        EXPECT_EQ(records.capacity(), 8);
    }
    handles.remove(3);
    records.remove(3);
    EXPECT_EQ(handles.insert(&values[8]), 3);
    EXPECT_EQ(records.insert(Counted("again")), 3);
    EXPECT_EQ(handles.capacity(), 8);
    EXPECT_EQ(records[3].text, "again");
    // Eight built, one destroyed, one built again; the temporaries passed to insert are already
    // gone.
    EXPECT_EQ(Counted::live, 8);
}

TEST(SlotTables, RemovalFromATableThatIsNotFullLeavesNextAndTheFreedIdWaitsForTheWrap)
{
    HandleTable<int> handles;
    int v = 0;
    for (int i = 0; i < 5; ++i) handles.insert(&v);
    handles.remove(1);
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(handles.insert(&v));
    // Ids 0 to 4 were given out, so the search goes on through 5, 6 and 7 before it wraps to the
    // freed 1.
    EXPECT_EQ(got, (std::vector<int32_t>{5, 6, 7, 1}));
}

TEST(SlotTables, GrowingKeepsEveryIdAndRecord)
{
    SlotArray<Counted> records;
    for (int i = 0; i < 8; ++i) records.insert(Counted("r" + std::to_string(i)));
    records.remove(2);
    records.insert(Counted("r2b"));  // the table was full: 2 comes back
    // The ninth record finds all eight slots taken and doubles the capacity.
    EXPECT_EQ(records.insert(Counted("r8")), 8);
    EXPECT_EQ(records.capacity(), 16);
    EXPECT_EQ(records[6].text, "r6");
    EXPECT_EQ(records[2].text, "r2b");
    std::vector<int32_t> ids;
    records.forEach([&](int32_t id, Counted&) { ids.push_back(id); });
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    records.clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(records.capacity(), 16);
}

TEST(SlotTables, RemovingAFreeOrOutOfRangeIdChangesNothing)
{
    SlotArray<Counted> records;
    HandleTable<int> handles;
    int v = 0;
    for (int i = 0; i < 3; ++i) {
        records.insert(Counted("x"));
        handles.insert(&v);
    }
    records.remove(1);
    handles.remove(1);
    // 1 is already freed, 5 is within the capacity but was not given out, 8 is the first id past
    // the capacity, and -1 and 1000 lie outside on either side.
    for (int32_t bad : {1, 5, 8, -1, 1000}) {
        records.remove(bad);
        handles.remove(bad);
    }
    EXPECT_EQ(records.count(), 2);
    EXPECT_EQ(handles.count(), 2);
    // Still the id given out last, which is why the insert below answers 3.
    EXPECT_EQ(records.next(), 2);
    EXPECT_EQ(handles.next(), 2);
    EXPECT_EQ(Counted::live, 2);
    EXPECT_EQ(handles.insert(&v), 3);
}

TEST(SlotTables, HandleScanOverEmptyOrAllFreedTablesVisitsNothing)
{
    HandleTable<int> handles;
    EXPECT_TRUE(handleIds(handles).empty());
    int v = 0;
    // Ten inserts outgrow the first eight slots, so the scan below runs over a grown table with no
    // live id.
    for (int i = 0; i < 10; ++i) handles.insert(&v);
    for (int i = 0; i < 10; ++i) handles.remove(i);
    EXPECT_TRUE(handleIds(handles).empty());
    handles.insert(&v);
    EXPECT_EQ(handleIds(handles).size(), 1u);
}
