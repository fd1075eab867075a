/*
 * Supplies timeline scripts as text, written out here or, for level01.ls, read from the source
 * tree. The variant with spawns is made by adding lines to the demo script, so a change to that
 * script carries over to it. At the end the scripts are gathered as named files, the demo script
 * in several encodings.
 */
#include "tools/writers/ls_script_writer.h"

#include "tools/writers/source_data.h"

namespace ozra_writers {

std::string demoLevelScript()
{
    // The jump lands at 1.50 s, after the SET_PATH(left) at 1 s, so the path is still right when
    // the fork comes round again and the script ends instead of looping.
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
    // Must stay an exact copy of a line of the demo script, because the place for the new line is
    // found by searching for it.
    const std::string afterPath = "00.01.00 SET_PATH(left)\n";
    text.insert(text.find(afterPath) + afterPath.size(), "00.01.00 SPAWN(sp1,12)\n");
    // These times start at the demo's last one, 3 s, and rise from there, so none goes back.
    return text + "00.03.00 SPAWN(sp2,-1,0.5,false,AI(walker/red,patrol,{tag=\"red\";hp=100;boss=true}))\n"
                  "00.03.50 SPAWN(k1)\n"
                  "00.04.00 SEND_MESSAGE(sp1,Wave,0.5)\n";
}

std::string levelScript() { return sourceDataText("levels/level01/level01.ls"); }

std::string damagedLevelScript()
{
    // The added lines are an empty PRINT, a time that is no number, an unknown command, a time
    // behind the one before it, a bad label inside the fork and a last line that is no command.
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
    // The open fork has to stay last, since any line added after it would fall inside it.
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
    // No closing bracket is written, so all count forks are still open at the end. All times are
    // equal, so none goes back; a count of 0 leaves only the PRINT line.
    for (int i = 0; i < count; ++i) text += "00.00.01FORK{\nx:\n";
    text += "00.00.01PRINT(deep)\n";
    return text;
}

std::vector<LsScriptFile> lsScriptFiles()
{
    // Copies the bytes as they are and adds no mark.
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
