/*
 * Checks the small value types that loaders hand to their receiver, and the message helper.
 * Properties carry a typed value under a short name and are looked up by that name in a
 * LoaderArray. The array either views memory lent by a caller or owns its elements, and it changes
 * from the first to the second when something is appended. Messages are formatted and cut before
 * they reach the receiver.
 */
#include "engine/loader/loader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording_on_load.h"

TEST(LoaderProperty, ConstructorsAndNameLimits)
{
    LoaderProperty d;
    EXPECT_EQ(d.type, LoaderProperty::kInt);
    EXPECT_STREQ(d.name, "");
    EXPECT_EQ(d.asInt(), 0);

    // These lengths sit on both sides of the limit: 31 characters are kept whole, and the 32nd is
    // dropped without an error. Text values are cut in the same way, from 400 characters to 299.
    const std::string name31(31, 'n'), name32(32, 'n');
    LoaderProperty s(name31, "text");
    EXPECT_EQ(s.type, LoaderProperty::kString);
    EXPECT_EQ(std::string(s.name), name31);
    EXPECT_STREQ(s.asString(), "text");
    LoaderProperty cut(name32, std::string(400, 'x'));
    EXPECT_EQ(std::string(cut.name), name31);
    EXPECT_EQ(std::string(cut.asString()).size(), 299u);

    LoaderProperty c("#color", Ozra::float4{1, 0.5f, 0, 1});
    EXPECT_EQ(c.type, LoaderProperty::kFloat4);
    EXPECT_EQ(c.floatAt(1), 0.5f);

    // Needed for its address alone; its value is not read.
    int marker;
    LoaderArray<LoaderProperty> list;
    list.push_back(LoaderProperty::makeFloat("fps_3dn", 30));
    list.push_back(LoaderProperty::makeReference("parent", &marker));
    // Differs from "parent" in case only, so the lookups below show that case counts. "fps" must
    // not match "fps_3dn" by its beginning either.
    list.push_back(LoaderProperty::makeReference("Parent", nullptr));
    ASSERT_NE(findProperty(list, "parent"), nullptr);
    EXPECT_EQ(findProperty(list, "parent")->asReference(), &marker);
    EXPECT_EQ(findProperty(list, "Parent")->asReference(), nullptr);
    EXPECT_EQ(findProperty(list, "fps_3dn")->asFloat(), 30.0f);
    EXPECT_EQ(findProperty(list, "fps"), nullptr);
}

TEST(LoaderArray, OwnedAndLentElements)
{
    float kept[3] = {1, 2, 3};
    LoaderArray<float> lent;
    // The range is half open: kept + 3 lies one past the last element, which gives a size of 3.
    lent.lend(kept, kept + 3);
    EXPECT_FALSE(lent.owned());
    EXPECT_EQ(lent.size(), 3u);
    EXPECT_EQ(lent.first(), kept);

    LoaderArray<float> copy = lent;  // a copy of a lent array views the same memory
    EXPECT_EQ(copy.first(), kept);

    lent.push_back(4);  // appending makes an owned copy; the lender's memory is untouched
    EXPECT_TRUE(lent.owned());
    EXPECT_NE(lent.first(), kept);
    EXPECT_EQ(lent.size(), 4u);
    EXPECT_EQ(lent[3], 4.0f);

    LoaderArray<float> owned = lent;
    EXPECT_TRUE(owned.owned());
    EXPECT_NE(owned.first(), lent.first());
    EXPECT_EQ(owned[2], 3.0f);

    LoaderArray<float> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.first(), nullptr);
}

TEST(Loader, MessagesAreCutAt399Characters)
{
    ozra_test::RecordingOnLoad r;
    Loader::sendMessage(&r, "3DN: mesh %d \"%s\": vb->xyz.size() == 0", 3, "box");
    Loader::sendMessage(&r, "%s", std::string(1000, 'm').c_str());
    // A null receiver is allowed and the text is dropped, so two messages are counted below.
    Loader::sendMessage(nullptr, "nobody listens");
    ASSERT_EQ(r.messages().size(), 2u);
    EXPECT_EQ(r.messages()[0], "3DN: mesh 3 \"box\": vb->xyz.size() == 0");
    EXPECT_EQ(r.messages()[1].size(), 399u);
}
