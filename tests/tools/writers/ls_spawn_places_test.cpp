// The places of an LS script's SPAWN lines: the AI parameters' x and y of each line that gives
// both, in the script's order; a place that is no number is said with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/writers/ls_spawn_places.h"

namespace {

using ozra_writers::LsSpawnPlace;

// std::to_string writes six decimals, so -1.5 shows as "-1.500000". Each place ends in "; ", and
// an empty list gives an empty string.
std::string shown(const std::vector<LsSpawnPlace>& places)
{
    std::string text;
    for (const LsSpawnPlace& p : places) text += p.name + " " + std::to_string(p.x) + " " + std::to_string(p.y) + "; ";
    return text;
}

TEST(LsSpawnPlaces, ReadsTheXAndYOfEachSpawnLineThatGivesBoth)
{
    const struct {
        const char* name;
        const char* script;
        const char* places;
        const char* error;
    } cases[] = {
        {"the level's form, in order",
         "// a comment: 00.01.00 SPAWN(c1,7,0,false,AI(enemy,stand,{x=9;y=9}))\n"
         "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=-1.5;y=-1;z=1.35}))\n"
         "00.01.00 SPAWN(e2,7,0,false,AI(enemy,stand,{attack=true;x=2.5;y=-5;z=1.35}))\r\n"
         "left:\n"
         "00.21.00 SPAWN(STAGE(YARD),-1,0,false,AI(enemy,stand,{x=1;y=-2.5;z=1.35}))\n",
         "e1 -1.500000 -1.000000; e2 2.500000 -5.000000; STAGE(YARD) 1.000000 -2.500000; ", ""},
        {"lines without both places, other commands and the bare name",
         "00.01.00 SPAWN(sp1,12)\n"
         "00.03.00 SPAWN(sp2,-1,0.5,false,AI(walker/red,patrol,{tag=\"red\";hp=100;boss=true}))\n"
         "00.03.00 SPAWN(x1,1,0,false,AI(enemy,stand,{x=1}))\n"
         "00.03.00 PRINT(SPAWN(p1,AI(enemy,stand,{x=1;y=2})))\n"
         "00.03.50 SPAWN(k1)\n",
         "", ""},
        {"spaces around the names and numbers; the later of a repeated key",
         "00.01.00 SPAWN( e4 ,1,0,false,AI(enemy,stand,{ x = 3 ; y=4;x=0.25}))\n", "e4 0.250000 4.000000; ", ""},
        {"a place that is no number: the line left out and said, the others read",
         "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=far;y=-1}))\n"
         "00.01.00 SPAWN(e2,7,0,false,AI(enemy,stand,{x=1;y=}))\n"
         "00.01.00 SPAWN(e3,7,0,false,AI(enemy,stand,{x=1.5e1;y=2}))\n",
         "e3 15.000000 2.000000; ", "line 1: SPAWN(e1) has x \"far\", which is no number"},
        {"a number with more after it",
         "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=1;y=2m}))\n", "",
         "line 1: SPAWN(e1) has y \"2m\", which is no number"},
        {"an AI part left open", "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=1;y=2\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The string is new for each case, so an expected empty error cannot be met or spoiled by
        // what an earlier case left.
        std::string error;
        EXPECT_EQ(shown(ozra_writers::lsSpawnPlaces(c.script, &error)), c.places);
        EXPECT_EQ(error, c.error);
    }
}

TEST(LsSpawnPlaces, FindsAPlaceByItsSpawnPointsName)
{
    // The error argument may be omitted, and the last script line is read although no newline ends
    // it.
    const std::vector<LsSpawnPlace> places =
        ozra_writers::lsSpawnPlaces("00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=1;y=2}))\n"
                                    "00.02.00 SPAWN(e2,7,0,false,AI(enemy,stand,{x=3;y=4}))");
    const LsSpawnPlace* e2 = ozra_writers::findSpawnPlace(places, "e2");
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->x, 3.0f);
    // "e" begins both names, so this holds the search to whole names: a prefix finds nothing and
    // gives null.
    EXPECT_EQ(ozra_writers::findSpawnPlace(places, "e"), nullptr);
}

}  // namespace
