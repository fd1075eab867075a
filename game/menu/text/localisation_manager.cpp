/*
 * Loads the menu's texts, subtitle rows, styles, fonts and images from one root folder and answers
 * lookups by name in the current language. Subtitle rows do not hold their texts but point into
 * the per-language translation tables. The order in init therefore matters: both CSV files first,
 * then the language, then the binding. Lookups that find nothing give the empty text or null, so
 * callers of the pointer lookups must test the result.
 */
#include "game/menu/text/localisation_manager.h"

#include <cstdio>

#include "engine/core/files/system_info.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/text/csv_parse_strategy.h"
#include "game/menu/values/menu_utils.h"

LocalisationManager::LocalisationManager() : defaultStyle_(std::make_unique<TextStyle>(this)) {}

LocalisationManager::~LocalisationManager() = default;

// Matches exact values only: 8 gives "German", while 12 (two bits at once), 0 or an unlisted bit
// falls to "English".
const char* LocalisationManager::languageForBit(uint32_t bit)
{
    switch (bit) {
    case 4: return "France";
    case 8: return "German";
    case 16: return "Italian";
    case 32: return "Spain";
    default: return "English";
    }
}

void LocalisationManager::init(const std::string& root)
{
    root_ = root;
    if (Ozra::isPrintfTagEnabled("load_errors") && listDirectorySorted(root).empty())
        std::fprintf(stderr, "%s: no localisation folder (or an empty one); the menu has no texts, styles or fonts\n",
                     root.c_str());
    loadTranslations(root + "/translation.csv");
    for (const auto& [name, table] : translations_) resources_[name].name = name;
    loadSubtitles(root + "/subtitles.csv");
    const uint32_t id = Ozra::uiLanguageBit();
    std::printf("Console lang Ozra id: %d\n", int(id));
    const std::string language = languageForBit(id);
    loadStyles(language);
    language_ = language;
    bindSubtitleTexts(language);
    // Destroys the default style made by the constructor, so rich text groups parsed before init
    // without a base style have to be parsed again.
    defaultStyle_ = std::make_unique<TextStyle>(this);
}

void LocalisationManager::loadTranslations(const std::string& path)
{
    T_Menu::LocalisationCSVStrategy strategy(*this);
    strategy.parse(path);
    // The menu goes on without the texts it could not read; a developer who turns on
    // "load_errors" hears why its buttons have no labels.
    if (!Ozra::isPrintfTagEnabled("load_errors")) return;
    size_t texts = 0;
    for (const auto& [language, table] : translations_) texts += table.size();
    if (!strategy.opened()) {
        // A missing folder was said already.
        if (!listDirectorySorted(root_).empty())
            std::fprintf(stderr, "%s: cannot be read; the menu's texts are empty\n", path.c_str());
    }
    else if (strategy.openQuoteLines() > 0)
        std::fprintf(stderr, "%s: %d of %d lines end inside a quoted cell (a quote is not closed); those cells are left out\n",
                     path.c_str(), strategy.openQuoteLines(), strategy.lines());
    else if (texts == 0)
        std::fprintf(stderr, "%s: holds no texts (%d lines); the menu's texts are empty\n", path.c_str(), strategy.lines());
}

void LocalisationManager::loadSubtitles(const std::string& path)
{
    T_Menu::SubtitlesCSVStrategy strategy(*this, subtitles_);
    strategy.parse(path);
}

// With keyboard prompts on, "jump" is looked up first as "jump_PC" and then as "jump". The result
// refers to a map element or to emptyText_, so it lasts only as long as the table entry. Indexing
// makes an empty table for a language that has none, which a const method could not do.
const std::u16string& LocalisationManager::getText(const std::string& key)
{
    const TranslationTable& table = translations_[language_];
    if (keyboardPrompts_) {
        const auto keyboard = table.find(key + "_PC");
        if (keyboard != table.end()) return keyboard->second;
    }
    const auto found = table.find(key);
    return found == table.end() ? emptyText_ : found->second;
}

bool LocalisationManager::hasText(const std::string& key) const
{
    const auto table = translations_.find(language_);
    return table != translations_.end() && table->second.count(key) != 0;
}

// Row i of a set gets the key name#i, so the third row of "intro" looks up "intro#2". The pointer
// stays valid while other keys are added, because std::map does not move its elements, but not
// once its entry is erased. keyText is set even without a text, since SubtitlePlayer sends the key
// to the subtitles screen.
void LocalisationManager::bindSubtitleTexts(const std::string& language)
{
    const auto table = translations_.find(language);
    for (auto& [name, set] : subtitles_) {
        for (size_t i = 0; i < set.rows.size(); ++i) {
            SubtitleRow& row = set.rows[i];
            row.keyText = name + "#" + std::to_string(i);
            if (table == translations_.end()) continue;
            const auto text = table->second.find(row.keyText);
            if (text != table->second.end()) row.text = &text->second;
        }
    }
}

void LocalisationManager::loadStyles(const std::string& language)
{
    LanguageResources& resources = resources_[language];
    resources.name = language;
    const std::string folder = root_ + "/" + language;
    std::vector<std::string> fontFolders;
    for (const Ozra::DirEntry& entry : listDirectorySorted(folder)) {
        // A name without a dot counts as a font folder and one with a dot as an image file, so a
        // font folder's name must not contain a dot.
        if (entry.name.find('.') == std::string::npos) fontFolders.push_back(entry.name);
        else resources.images.load(nameUpToLastDot(entry.name), folder + "/" + entry.name);
    }
    for (const std::string& name : fontFolders) {
        auto fontFolder = std::make_unique<FontFolder>(folder + "/" + name);
        fontFolder->load();
        resources.fontFolders[name] = std::move(fontFolder);
    }
    for (const std::string& path : listFolder(root_ + "/styles/", ".style", true, false)) loadStyleFile(path);
    // Registered after the files, so it replaces a style loaded from testowy.style.
    styles_["testowy"] = std::make_unique<TextStyle>(this);
}

void LocalisationManager::loadStyleFile(const std::string& path)
{
    auto style = std::make_unique<TextStyle>(this);
    style->loadFile(path);
    // Without a "/", npos + 1 wraps to 0 and the whole path is used. A second file of the same
    // name destroys the first style, and pointers from getStyle with it.
    styles_[nameUpToLastDot(path.substr(path.find_last_of('/') + 1))] = std::move(style);
}

const TextStyle* LocalisationManager::getStyle(const std::string& name) const
{
    const auto found = styles_.find(name);
    return found == styles_.end() ? nullptr : found->second.get();
}

const FontFolder* LocalisationManager::findFontFolder(const std::string& name) const
{
    const auto resources = resources_.find(language_);
    if (resources == resources_.end()) return nullptr;
    const auto found = resources->second.fontFolders.find(name);
    return found == resources->second.fontFolders.end() ? nullptr : found->second.get();
}

const Image* LocalisationManager::findImage(const std::string& name) const
{
    const auto resources = resources_.find(language_);
    return resources == resources_.end() ? nullptr : resources->second.images.find(name);
}
