// Reads arbitrary bytes as translation.csv and as subtitles.csv, plain and after a
// UTF-16 mark (which reads as no lines), then binds the subtitle texts: parsing must
// never crash, and every bound text must be the table's own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/seed_corpus.h"
#include "game/menu/text/csv_parse_strategy.h"

namespace {

std::string inputPath()
{
    static const std::string path = "/tmp/ozra_fuzz_menu_csv_" + std::to_string(getpid()) + ".csv";
    return path;
}

bool writeInput(const uint8_t* mark, size_t markSize, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) return false;
    bool ok = markSize == 0 || std::fwrite(mark, 1, markSize, file) == markSize;
    ok = (size == 0 || std::fwrite(data, 1, size, file) == size) && ok;
    return std::fclose(file) == 0 && ok;
}

void parseBoth()
{
    LocalisationManager manager;
    T_Menu::LocalisationCSVStrategy(manager).parse(inputPath());
    T_Menu::SubtitlesCSVStrategy(manager, manager.subtitles()).parse(inputPath());
    // Texts are bound once, for one language (the first by name), as the manager does.
    if (manager.translations().empty()) return;
    const auto& [language, table] = *manager.translations().begin();
    manager.bindSubtitleTexts(language);
    for (const auto& [name, set] : manager.subtitles())
        for (const SubtitleRow& row : set.rows) {
            const auto found = table.find(row.keyText);
            if (row.text && (found == table.end() || row.text != &found->second)) std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string translation = "\"ID\",\"English\",\"Comment\",\"French\"\r\n\"HELLO\",\"Hi\",\"n\",\"Salut\"\n"
                                    "\"A,B\",,,\"say \"\"x\"\"\"\n\"K\", \"a\",\"b\",\"c\",\"d\",,\n";
    const std::string subtitles = "\"Name\",\"Start\",\"End\",\"English\"\n\"intro\",\"00:00:01,000\",\"00:00:03,5\",\"Hi\"\n"
                                  ",\"00:00:04\",,\"B\"\n\"outro\",\"1:2:3\",\"99999999999:0:0\",\"Z\",\"x\"\n";
    ozra_fuzz::seedEmptyCorpus(*argc, *argv,
                               {std::vector<uint8_t>(translation.begin(), translation.end()),
                                std::vector<uint8_t>(subtitles.begin(), subtitles.end())},
                               ".csv");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t kUtf16Mark[] = {0xFF, 0xFE};
    if (writeInput(nullptr, 0, data, size)) parseBoth();
    if (writeInput(kUtf16Mark, sizeof kUtf16Mark, data, size)) parseBoth();
    std::remove(inputPath().c_str());
    return 0;
}
