#include "tools/writers/ls_script_writer.h"

#include <cstdio>

#include "tools/writers/demo_world_writer.h"
#include "tools/writers/enemy_content_writer.h"

namespace ozra_writers {

std::string demoLevelScript()
{
    return "// The demo level's timeline.\n"
           "00.00.00 PRINT(start)\n"
           "00.01.00 SET_PATH(left)\n"
           "00.02.00 FORK{\n"
           "left:\n"
           "00.02.00 PRINT(went_left)\n"
           "00.02.00 SET_PATH(right)\n"
           "00.02.00 GO_TO_FRAME(00.01.50)\n"
           "right:\n"
           "00.02.00 PRINT(went_right)\n"
           "}\n"
           "00.03.00 PRINT(done)\n";
}

std::string demoLevelScriptWithSpawns()
{
    std::string text = demoLevelScript();
    const std::string afterPath = "00.01.00 SET_PATH(left)\n";
    text.insert(text.find(afterPath) + afterPath.size(), "00.01.00 SPAWN(sp1,12)\n");
    return text + "00.03.00 SPAWN(sp2,-1,0.5,false,AI(walker/red,patrol,{tag=\"red\";hp=100;boss=true}))\n"
                  "00.03.50 SPAWN(k1)\n"
                  "00.04.00 SEND_MESSAGE(sp1,Wave,0.5)\n";
}

namespace {

// The enemy's AI part for a spawn point: its chest's place as parameters, with attack = true
// when it attacks.
std::string enemyAi(const DemoEnemySpawns::Spot& spot, bool attack)
{
    using E = EnemyLayout;
    char text[160];
    std::snprintf(text, sizeof text, "AI(%s,%s,{%sx=%g;y=%g;z=%g})", E::kType, E::kAi, attack ? "attack=true;" : "",
                  double(spot.x), double(spot.y), double(E::kChestHeight));
    return text;
}

}  // namespace

std::string levelScript()
{
    std::string demo = demoLevelScriptWithSpawns();
    const auto after = [&demo](const std::string& line, const std::string& added) {
        demo.insert(demo.find(line) + line.size(), added);
    };
    after("00.00.00 PRINT(start)\n", "00.00.00 WEAPON_DOWN(0)\n00.00.00 CHANGE_CAM(Camera01)\n" +
                                          std::string(DemoMediaTimes::kTheme) + " " + DemoMediaTimes::kThemeLine +
                                          "\n00.00.50 SEND_MAP_MESSAGE(Night)\n");
    after("00.00.50 SEND_MAP_MESSAGE(Night)\n", "00.00.50 MICROMOVE(breath)\n00.00.50 SHOW_HINT(hint_shoot,3,hint1)\n");
    const auto& spots = DemoEnemySpawns::kAll;
    std::string ambience;
    for (const char* line : DemoMediaTimes::kAmbienceLines) ambience += std::string(DemoMediaTimes::kAmbience) + " " + line + "\n";
    after("00.01.00 SPAWN(sp1,12)\n", ambience + "00.01.00 WEAPON_UP(0.5)\n00.01.00 SPAWN(e1,7,0,false," + enemyAi(spots[0], false) +
                                          ")\n00.01.00 SPAWN(e2,7,0,false," + enemyAi(spots[1], true) + ")\n");
    const std::string secondWave = std::string(DemoEnemySpawns::kSecondWaveTime) + " SPAWN(" + spots[2].name +
                                   ",-1,0,false," + enemyAi(spots[2], true) + ")\n";
    after("}\n", "00.02.50 LOD_MESSAGE(scripted_crate,Glow,0.5)\n");
    using C = DemoCombatTimes;
    using X = DemoExtrasTimes;
    const auto& covers = DemoWorldLayout::kCovers;
    const std::string cover = std::string(X::kTutorial) + " " + X::kTutorialLine + "\n" + C::kCover + " COVER(" + covers[0].name + "," + covers[1].name + "," +
                              covers[2].name + ")\n";
    using Q = DemoQteTimes;
    const std::string at = std::string(Q::kGestureFork) + " ";
    const std::string gestureFork = at + "FORK{\n"
                                    "qte_miss:\n" + at + "PRINT(qte_miss)\n"
                                    "qte_left:\n" + at + "PRINT(qte_left)\n"
                                    "qte_right:\n" + at + "PRINT(qte_right)\n" + at + "GO_TO_FRAME(" + Q::kRoute + ")\n"
                                    "}\n";
    using S = DemoStageTimes;
    std::string asuraFork = std::string(Q::kAsuraFork) + " FORK{\n";
    using M = DemoMediaTimes;
    for (const char* path : {"a1", "a2", "a3", "a4", "ASURA_FAIL_PATH"}) {
        asuraFork += std::string(path) + ":\n" + Q::kAsuraFork + " PRINT(" + path + ")\n";
        // An early press in the Asura bar leads to the media route.
        if (std::string(path) == M::kAsuraPath) asuraFork += std::string(Q::kAsuraFork) + " GO_TO_FRAME(" + M::kMovie + ")\n";
    }
    // The Asura game left to run out leads to the stage.
    asuraFork += std::string(Q::kAsuraFork) + " GO_TO_FRAME(" + S::kStage + ")\n}\n";
    // The players' health back to full, the stage's enemy on the first of its spawn points (its
    // chest's place as its AI parameters), the stage holding the timeline, and the level's end once
    // it is over.
    const auto& stageSpot = DemoStageSpawns::kAll[0];
    char stageAi[160];
    std::snprintf(stageAi, sizeof stageAi, "AI(%s,%s,{x=%g;y=%g;z=%g})", EnemyLayout::kType, EnemyLayout::kAi,
                  double(stageSpot.x), double(stageSpot.y), double(EnemyLayout::kChestHeight));
    const std::string stage = std::string(S::kStage) + " SET_HP(" + std::to_string(S::kStageHealth) + ")\n" +
                              S::kStage + " SPAWN(" + DemoStageSpawns::kName + ",-1,0,false," + stageAi +
                              ")\n" + S::kStage + " " + S::kStageLine + "\n" + S::kStage + " PRINT(" + S::kAfterStage +
                              ")\n" + S::kStageEnd + " END_LEVEL()\n";
    std::string media = std::string(M::kMovie) + " " + M::kMovieLine + "\n";
    for (const char* line : M::kAfterMovieLines) media += std::string(M::kAfterMovie) + " " + line + "\n";
    media += std::string(M::kFadeOut) + " " + M::kFadeOutLine + "\n" + M::kMediaEnd + " END_LEVEL()\n";
    // The left route goes on to the tank and the bow once its crate is done; their stretch ends the
    // timeline.
    using T = DemoTankTimes;
    const std::string tankFork = std::string(T::kFork) + " FORK{\n" + T::kPath + ":\n" + T::kFork + " GO_TO_FRAME(" +
                                 T::kTank + ")\n}\n";
    const std::string tank = std::string(T::kTank) + " " + T::kTankLine + "\n" + T::kBow + " " + T::kBowLine + "\n" +
                             T::kTankEnd + " END_LEVEL()\n";
    const std::string demolition = std::string(X::kDemolition) + " " + X::kDemolitionLine + "\n" + X::kAfterDemolition +
                                   " PRINT(" + X::kDemolitionOver + ")\n" + X::kDemolitionEnd + " END_LEVEL()\n";
    const std::string route = std::string(Q::kRoute) + " CLEAR_COVER()\n" + Q::kRoute +
                              " ASURA_GAME(2,KEY_UP,0.2,a1,0.4,a2,0.6,a3,0.8,a4)\n" + asuraFork + Q::kBlock +
                              " GESTURE_BLOCK(2)\n" + Q::kBlock + " PRINT(blocker_passed)\n" + Q::kPathChooser +
                              " PATHCHOOSER(left_route,right_route)\n" + Q::kPathFork + " FORK{\nleft_route:\n" +
                              Q::kPathFork + " PRINT(left_route)\nright_route:\n" + Q::kPathFork +
                              " PRINT(right_route)\n" + Q::kPathFork + " GO_TO_FRAME(" + X::kDemolition + ")\n}\n" +
                              Q::kWait + " WAIT_FOR_ACCEPT(hint_a,hint_b)\n" + Q::kWait +
                              " PRINT(accepted)\n" + Q::kCrate + " LOD_MESSAGE(scripted_crate,QteReady)\n" +
                              tankFork + Q::kRouteEnd + " END_LEVEL()\n" + stage + media + demolition + tank;
    return demo + "00.04.00 CHANGE_SCENEPROPS(dusk,2)\n"
                  "00.05.00 SET_OMNI_FAR_PLANE(40)\n"
                  "00.05.00 SET_COMPRESSOR(-12,2,3,10,200)\n"
                  "00.05.00 CHANGE_REVERB_SETTINGS(hall)\n"
                  "00.05.00 LAYER_OFF(signs)\n"
                  "00.05.00 SLOW_MOTION(0.5)\n" +
           Q::kGesture + " GESTURE_GAME(3,qte_miss,KEY_LEFT,qte_left,KEY_RIGHT,qte_right)\n"
                  "00.06.00 SEND_MESSAGE_TO_REACTION_OBJ(Hello)\n"
                  "00.06.00 LAYER_ON(signs)\n"
                  "00.06.50 SHOW_SCENE_LAYER(roof,false)\n"
                  "00.06.50 SLOW_MOTION(1)\n"
                  "00.07.00 SHOW_SCENE_LAYER(roof,true)\n"
                  "00.07.00 PRINT(after_slow)\n" +
           cover + gestureFork +
           "00.08.00 CHANGE_CAM(Camera02)\n"
           "00.08.00 CHECKPOINT()\n" +
           secondWave +
           "00.09.00 SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4,0.3)\n"
           "00.09.00 SPLASH_DAMAGE(blast,3,40,50)\n"
           "00.09.50 SLOW_MOTION(1)\n" +
           C::kClearCover + " CLEAR_COVER()\n" + C::kEndLevel + " END_LEVEL()\n" + route;
}

std::string damagedLevelScript()
{
    return "// The demo level's timeline, damaged.\n"
           "00.00.00 PRINT(start)\n"
           "00.00.00 PRINT()\n"
           "zz.zz.zz PRINT(no_time)\n"
           "00.00.50 MISSING(x)\n"
           "00.01.00 SET_PATH(left)\n"
           "00.00.10 PRINT(too_early)\n"
           "00.02.00 FORK{\n"
           "left:\n"
           "00.02.00 PRINT(went_left)\n"
           "not a label\n"
           "00.02.00 SET_PATH(right)\n"
           "00.02.00 GO_TO_FRAME(00.01.50)\n"
           "right:\n"
           "00.02.00 PRINT(went_right)\n"
           "}\n"
           "00.03.00 PRINT(done)\n"
           "00.03.00 what is this\n";
}

std::string lsScriptWithEveryError()
{
    return "00.00.50PRINT(a)\n"
           "00.00.10PRINT(back)\n"
           "00.01.00NOPE(x)\n"
           "00.01.00PRINT\n"
           "00.02.00FORK{\n"
           "a:b:\n"
           "a:\n"
           "00.02.00PRINT(b)\n"
           "}\n"
           "00.03.00FORK{\n"
           "x:\n"
           "00.03.00PRINT(open)\n";
}

std::string nestedForksScript(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "00.00.01FORK{\nx:\n";
    text += "00.00.01PRINT(deep)\n";
    return text;
}

std::vector<LsScriptFile> lsScriptFiles()
{
    const auto utf8 = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    return {
        {"demo.ls", utf8(demoLevelScript())},
        {"demo_mark.ls", encodeText(demoLevelScript(), TextEncoding::Utf8Mark)},
        {"demo_utf16le.ls", encodeText(demoLevelScript(), TextEncoding::Utf16LE)},
        {"demo_utf16be.ls", encodeText(demoLevelScript(), TextEncoding::Utf16BE)},
        {"damaged.ls", utf8(damagedLevelScript())},
        {"errors.ls", utf8(lsScriptWithEveryError())},
        {"nested.ls", utf8(nestedForksScript(100))},
        {"level01.ls", utf8(levelScript())},
    };
}

}  // namespace ozra_writers
