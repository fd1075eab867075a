/*
 * Pins down the text helpers: case and blank handling, splitting, wildcard matching, number and
 * timecode parsing, and string interning. Splitting adds its pieces to a vector the caller passes
 * in, while matching returns a bool and reports what the stars covered through its last argument.
 * Interning is the one helper here checked from several threads, since its callers rely on equal
 * texts having equal addresses.
 */
#include "engine/core/files/string_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace Ozra;

TEST(StringUtils, CaseBlanksAndNarrowing)
{
    EXPECT_EQ(toLower("Data/Levels/MAP.txt"), "data/levels/map.txt");
    EXPECT_EQ(toUpper("abc_1"), "ABC_1");
    EXPECT_EQ(toLowerCStr("XyZ"), "xyz");
    EXPECT_EQ(stripBlanks(" a b\tc\r\n d "), "abcd");
    // Each 16-bit unit keeps only its low byte, so 20AC becomes AC. The explicit length 4 makes
    // the comparison cover exactly four bytes.
    EXPECT_EQ(wideToNarrow(u"Az\u00e9\u20ac"), std::string("Az\xe9\xac", 4));
}

TEST(StringUtils, SplitWithAndWithoutDelimiters)
{
    std::vector<std::string> plain, kept;
    splitString(",,a,,b,", ",", plain, false);
    // With the last argument true, a delimiter stays at the end of the piece it closes, so an
    // empty piece shows up as a lone ",". With false, empty pieces are dropped. Neither way adds
    // an empty piece after the final comma.
    splitString(",,a,,b,", ",", kept, true);
    EXPECT_EQ(plain, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kept, (std::vector<std::string>{",", ",", "a,", ",", "b,"}));

    std::vector<std::string> words, tail;
    splitString("move 10\t20", " \t", words, false);
    EXPECT_EQ(words, (std::vector<std::string>{"move", "10", "20"}));
    splitString("x;y", ";", tail, true);
    EXPECT_EQ(tail, (std::vector<std::string>{"x;", "y"}));
    std::vector<std::string> appended{"keep"};
    // Splitting empty text adds nothing and does not clear what the vector already holds.
    splitString("", ",", appended, false);
    EXPECT_EQ(appended, std::vector<std::string>{"keep"});
}

TEST(StringUtils, WildcardMatchCaptures)
{
    // A star takes the shortest run up to the next place where the literal after it occurs, and a
    // final star takes the rest. Text left over once the pattern is used up still counts as a
    // match, as with "prefix". In "**b" the first star has no literal after it and captures "", so
    // the second gets "a".
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
        std::vector<std::string> captures;
    } cases[] = {
        {"(x)_ai(guard)_name_bob_2", "*)_ai(*)_name_*", true, {"(x", "guard", "bob_2"}},
        {"prefix_and_more", "prefix", true, {}},
        {"pre", "prefix", false, {}},
        {"a.b.c", "*.*", true, {"a", "b.c"}},         // not greedy
        {"abc", "*x*", false, {}},                    // missing literal
        {"a_x_b", "*_*_c", false, {"a"}},            // captures stay on failure
        {"anything", "*", true, {"anything"}},
        {"ab", "**b", true, {"", "a"}},
        {"", "", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> captures;
        EXPECT_EQ(wildcardMatch(c.text, c.pattern, captures), c.match) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(captures, c.captures) << c.text << " ~ " << c.pattern;
    }
}

TEST(StringUtils, NumbersAndTimecodes)
{
    // Two dots read as minutes, seconds and hundredths: 1 * 60 + 30 + 50 / 100 = 90.5. With one
    // dot, "2.5" is 2 * 60 + 5 = 125, not a decimal fraction.
    EXPECT_FLOAT_EQ(parseTimecode("01.30.50"), 90.5f);
    EXPECT_FLOAT_EQ(parseTimecode("2.5"), 125.0f);
    EXPECT_FLOAT_EQ(parseTimecode("junk"), 0.0f);
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(formatInt(2147483647), "2147483647");
    EXPECT_EQ(floatToString(1.5f), "1.500000");
    EXPECT_FLOAT_EQ(stringToFloat("2.25x"), 2.25f);
    EXPECT_EQ(stringToInt("  -17abc"), -17);
    EXPECT_EQ(stringToInt("abc"), 0);
}

TEST(StringUtils, InternedTextsShareOneAddress)
{
    char a[] = "shader_name";
    char b[] = "shader_name";
    const char* first = internString(a);
    EXPECT_NE(first, a);
    EXPECT_EQ(internString(b), first);
    a[0] = 'X';  // the interned copy is independent of the caller's buffer
    EXPECT_STREQ(first, "shader_name");
    EXPECT_NE(internString("other"), first);

    // Threads interning the same names get the same addresses.
    const char* fromThread[2] = {};
    // Each thread writes its own array element, and both are read only after the joins, so the
    // test itself adds no data race.
    std::thread t1([&] { fromThread[0] = internString("thread_name"); });
    std::thread t2([&] { fromThread[1] = internString("thread_name"); });
    t1.join();
    t2.join();
    EXPECT_EQ(fromThread[0], fromThread[1]);
}
