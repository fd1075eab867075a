/*
 * Checks how a menu value is built, copied and read, and how an argument list collects such
 * values. The tests look straight at the tag, the scalar, the text and the nested fields and
 * items, so they depend on the layout as well as on the behaviour. Each test makes its own values,
 * and the last one its own Lua state, so their order does not matter.
 */
#include "game/menu/values/menu_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

MenuValue stringArray(std::initializer_list<const char*> texts)
{
    std::vector<MenuValue> items;
    for (const char* t : texts) items.push_back(MenuValue::constructString(t));
    return MenuValue::fromArray(std::move(items));
}

}  // namespace

TEST(MenuValue, ConstructorsSetTagAndPayloadOnly)
{
    int object = 0;
    const MenuValue i = MenuValue::fromInt(-7), f = MenuValue::fromFloat(2.5f), p = MenuValue::fromPointer(&object),
                    t = MenuValue::fromBool(true), b = MenuValue::fromBool(false), s = MenuValue::constructString(""),
                    none;
    EXPECT_EQ(i.tag, MenuValue::kInt);
    EXPECT_EQ(i.scalar.i, -7);
    EXPECT_EQ(f.tag, MenuValue::kFloat);
    EXPECT_EQ(f.scalar.f, 2.5f);
    EXPECT_EQ(p.tag, MenuValue::kPointer);
    EXPECT_EQ(p.scalar.p, &object);
    EXPECT_EQ(t.tag, MenuValue::kBool);
    EXPECT_EQ(t.scalar.bits, 1u);
    EXPECT_EQ(b.scalar.bits, 0u);
    // Empty text is a string of length 0, not an empty value.
    EXPECT_EQ(s.tag, MenuValue::kString);
    EXPECT_TRUE(s.text.empty());
    // Null text also gives a string value, so the tag alone does not tell null from empty text.
    EXPECT_EQ(MenuValue::constructString(nullptr).tag, MenuValue::kString);
    EXPECT_EQ(none.tag, MenuValue::kInt);
    EXPECT_EQ(none.scalar.i, 0);
    for (const MenuValue* v : {&i, &f, &p, &t, &s})
        EXPECT_TRUE(v->fields.empty() && v->items.empty() && (v == &s || v->text.empty()));
}

TEST(MenuValue, APointerKeepsEveryByteThroughCopies)
{
    // A pointer above 4 GB: a 4-byte scalar would cut it.
    void* high = reinterpret_cast<void*>(uintptr_t(0x7f12345678ab));
    const MenuValue original = MenuValue::fromPointer(high);
    MenuValue copy;
    copy.assign(original);
    MenuValue constructed(original);
    EXPECT_EQ(copy.scalar.p, high);
    EXPECT_EQ(constructed.scalar.p, high);
    MenuArgs args;
    // The value passes through assign, the copy constructor, push_back and then a copy of the
    // whole list; each path has to carry the full pointer width.
    args.push_back(original);
    EXPECT_EQ(MenuArgs(args)[0].scalar.p, high);
}

TEST(MenuValue, DeepCopyOutlivesItsSource)
{
    MenuValue copy;
    {
        std::vector<MenuNamedValue> fields;
        fields.emplace_back("names", stringArray({"ak47", "", "shotgun"}));
        fields.emplace_back("more", stringArray({"x"}));
        MenuValue source = MenuValue::fromTable(std::move(fields));
        copy = source;
        // Changed after the copy was taken: if the two shared their items, the check for "ak47"
        // below would see "changed".
        source.fields[0].value.items[0].text = "changed";
    }
    ASSERT_EQ(copy.tag, MenuValue::kTable);
    ASSERT_EQ(copy.fields.size(), 2u);
    EXPECT_EQ(copy.fields[0].name, "names");
    ASSERT_EQ(copy.fields[0].value.items.size(), 3u);
    EXPECT_EQ(copy.fields[0].value.items[0].text, "ak47");
    EXPECT_EQ(copy.fields[0].value.items[2].text, "shotgun");
    EXPECT_EQ(copy.fields[1].value.items[0].text, "x");

    // Assigning a part of a value to the value itself.
    copy.assign(copy.fields[0].value);
    // The assigned value lives inside copy.fields, so assign must not destroy the old fields
    // before it has taken the three items out of them.
    EXPECT_EQ(copy.tag, MenuValue::kArray);
    EXPECT_EQ(copy.items.size(), 3u);
}

TEST(MenuArgs, AppendsChainInOrder)
{
    std::string owned = "owned";
    MenuArgs args;
    args.addInt(3).addFloat(0.5f).addBool(true).addText("text").addString(owned);
    ASSERT_EQ(args.size(), 5u);
    // addText and addString both end up as kString.
    const int32_t tags[] = {MenuValue::kInt, MenuValue::kFloat, MenuValue::kBool, MenuValue::kString,
                            MenuValue::kString};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(args[i].tag, tags[i]) << i;
    EXPECT_EQ(args[3].text, "text");
    EXPECT_EQ(args[4].text, "owned");
}

TEST(MenuValue, ResultsReadAsIntegersTruncateTowardZero)
{
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so readInt has
    // to handle these before any cast: NaN gives 0, and 1e20 and -1e20 stop at the int32_t limits.
    const struct {
        MenuValue value;
        int32_t expected;
    } cases[] = {{MenuValue::fromFloat(2.9f), 2},       {MenuValue::fromFloat(-2.9f), -2},
                 {MenuValue::fromInt(7), 7},            {MenuValue(), 0},
                 {MenuValue::fromFloat(NAN), 0},        {MenuValue::fromFloat(1e20f), INT32_MAX},
                 {MenuValue::fromFloat(-1e20f), INT32_MIN}, {MenuValue::fromBool(true), 1}};
    for (const auto& c : cases) EXPECT_EQ(c.value.readInt(), c.expected) << c.value.scalar.f;
    EXPECT_TRUE(MenuValue::fromBool(true).readBool());
    EXPECT_FALSE(MenuValue().readBool());
}

TEST(MenuValue, FromAnotherLuaStateReadsNoTables)
{
    lua_State* L = luaL_newstate();
    // The seven results stay on the stack at indices 1 to 7. No libraries are opened in this
    // state, so print is an undefined global and arrives as nil.
    ASSERT_EQ(luaL_dostring(L, "return 1.5, '42', 'word', true, {1}, nil, print"), LUA_OK);
    const struct {
        int32_t tag;
        float number;
        const char* text;
    } expected[] = {{MenuValue::kFloat, 1.5f, ""}, {MenuValue::kFloat, 42, ""}, {MenuValue::kString, 0, "word"},
                    {MenuValue::kBool, 0, ""},     {MenuValue::kInt, 0, ""},    {MenuValue::kInt, 0, ""},
                    {MenuValue::kInt, 0, ""}};
    // Numeric text becomes a number ('42' gives 42.0f), while the table and the nils give the
    // integer 0. Lua counts stack slots from 1, hence i + 1.
    for (int i = 0; i < 7; ++i) {
        const MenuValue v = MenuValue::fromLuaStack(L, i + 1);
        EXPECT_EQ(v.tag, expected[i].tag) << i;
        if (v.tag == MenuValue::kFloat) {
            EXPECT_EQ(v.scalar.f, expected[i].number) << i;
        }
        EXPECT_EQ(v.text, expected[i].text) << i;
        EXPECT_TRUE(v.fields.empty()) << i;
    }
    // Reading must leave the stack balanced, with the seven results still on it.
    EXPECT_EQ(lua_gettop(L), 7);
    lua_close(L);
}
