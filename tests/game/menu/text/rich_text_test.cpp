#include "game/menu/text/rich_text.h"

#include <gtest/gtest.h>

#include "tests/game/menu/text/localisation_fixture.h"

using test_support::LocalisationTest;

namespace {

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

// The groups as "style:[token token]" joined by " | "; text runs in quotes.
std::string shape(const std::vector<RichTextGroup>& groups, const LocalisationManager& manager)
{
    std::string out;
    for (const RichTextGroup& g : groups) {
        if (!out.empty()) out += " | ";
        std::string style = "?";
        if (g.style == &manager.defaultStyle()) style = "base";
        for (const auto& [name, s] : manager.styles())
            if (s.get() == g.style) style = name;
        out += style + ":[";
        for (size_t i = 0; i < g.tokens.size(); ++i) {
            const RichTextToken& t = g.tokens[i];
            if (i) out += " ";
            if (t.kind == RichTextToken::kText) out += "'" + narrow(t.text) + "'";
            else if (t.kind == RichTextToken::kImage) out += "img:" + t.name;
            else out += t.kind == RichTextToken::kLineBreak ? "n" : "t";
        }
        out += "]";
    }
    return out;
}

}  // namespace

TEST_F(LocalisationTest, RichTextGroupsTokensAndStyles)
{
    for (const char* name : {"big", "a", "b"}) write(std::string("data/localisation/styles/") + name + ".style", "STYLE = {}");
    LocalisationManager manager;
    init(manager, "en_US.UTF-8");
    TranslationTable& english = manager.translationTable("English");
    english["K"] = u"X<n>Y";
    english["self"] = u"s<key=self>";
    english["styled"] = u"<style=b>in";

    const struct {
        std::u16string text;
        std::string groups;
    } cases[] = {
        {u"Press <image=button_a> to jump", "base:['Press ' img:button_a ' to jump']"},
        {u"A<style=big>B</style>C", "base:['A'] | big:['B'] | base:['C']"},
        {u"<style=big>A", "big:['A']"},
        {u"<style=a><style=b>x</style></style>", "b:['x'] | a:[]"},
        {u"<style=big>A<style=nope>B</style>C", "big:['A'] | big:['B'] | base:['C']"},
        {u"Q<key=K>R", "base:['Q'] | base:['X' n 'Y'] | base:['R']"},
        {u"<key=K>", "base:[] | base:['X' n 'Y']"},
        {u"<style=big>Q<key=K>", "big:['Q'] | big:['X' n 'Y']"},
        {u"a<b", "base:['ab']"},
        {u"end<n", "base:['endn']"},
        {u"1<t>2<n>", "base:['1' t '2' n]"},
        {u"<image=a", "base:['image=a']"},
        {u"x<key=K", "base:['x'] | base:['key=K']"},
        {u"<key=missing>", "base:[]"},
        {u"<image=>", "base:[img:]"},
        {u"", ""},
        // More closing tags than styles: the group closes, the base style stays.
        {u"</style></style>A", "base:[] | base:[] | base:['A']"},
        // A key's own styles stay inside its text.
        {u"<key=styled>out", "base:[] | b:['in'] | base:['out']"},
        // A text reaching its own key: eight levels, then nothing more.
        {u"<key=self>", "base:[] | base:['s'] | base:['s'] | base:['s'] | base:['s'] | base:['s'] | base:['s'] | "
                        "base:['s'] | base:['s']"},
    };
    for (const auto& c : cases) {
        std::vector<RichTextGroup> groups;
        manager.parseRichText(c.text, groups);
        EXPECT_EQ(shape(groups, manager), c.groups) << narrow(c.text);
    }

    // A given base style; a parse appends.
    std::vector<RichTextGroup> groups(1);
    manager.parseRichText(u"z", groups, manager.getStyle("a"));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].style, manager.getStyle("a"));
}

// A translation naming its own key eight times would expand to about 8^8 groups: the
// expansion stops at the group bound with one message naming the key, and soon.
TEST_F(LocalisationTest, RichTextKeyExpansionIsBoundedInBreadth)
{
    LocalisationManager manager;
    init(manager, "en_US.UTF-8");
    TranslationTable& english = manager.translationTable("English");
    std::u16string many;
    for (int i = 0; i < 8; ++i) many += u"x<key=many>";
    english["many"] = many;

    for (const char16_t* text : {u"<key=many>", u"a<key=many>b<key=many>"}) {
        std::vector<RichTextGroup> groups;
        testing::internal::CaptureStderr();
        manager.parseRichText(text, groups);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_GE(groups.size(), size_t(kMaxRichTextGroups));
        // Only the texts being read when the bound is reached go on, without their keys.
        EXPECT_LE(groups.size(), size_t(kMaxRichTextGroups) + 20u * kMaxRichTextKeyDepth);
        EXPECT_EQ(printed,
                  "Rich text: <key=many> expands past 4096 groups (keys naming themselves?); the keys after it are left out\n");
    }

    // A text below the bound expands whole and says nothing.
    english["two"] = u"<key=K><key=K>";
    english["K"] = u"k";
    std::vector<RichTextGroup> groups;
    testing::internal::CaptureStderr();
    manager.parseRichText(u"<key=two>", groups);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shape(groups, manager), "base:[] | base:[] | base:['k'] | base:[] | base:['k']");
}
