// The menu's language data: translated texts by key per language, the subtitle
// sets, the text styles and the current language's font folders and images.
// Built once at start-up for the system's language.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/menu/text/rich_text.h"
#include "game/menu/text/text_style.h"

// One line of a subtitle set: times in seconds, the translated text once bound
// (null without one) and the key it was looked up by.
struct SubtitleRow {
    int32_t start = -1;
    int32_t end = -1;
    const std::u16string* text = nullptr;
    std::string keyText;
};

struct SubtitleSet {
    std::vector<SubtitleRow> rows;
};

// Key -> text of one language; insert keeps the first text of a key.
using TranslationTable = std::map<std::string, std::u16string>;
using SubtitleTable = std::map<std::string, SubtitleSet>;

class LocalisationManager {
public:
    LocalisationManager();
    ~LocalisationManager();
    LocalisationManager(const LocalisationManager&) = delete;
    LocalisationManager& operator=(const LocalisationManager&) = delete;

    // Reads root/translation.csv and root/subtitles.csv, picks the language from the
    // system's, loads its folder and the styles, and binds the subtitle texts.
    void init(const std::string& root);

    // The current language's text of key, or the empty text. While the keyboard is the device in
    // use, a key's "_PC" variant (its keyboard wording) is given in its place when the table has one.
    const std::u16string& getText(const std::string& key);
    bool hasText(const std::string& key) const;
    bool hasSubtitle(const std::string& name) const { return subtitles_.count(name) != 0; }
    // The set of that name; an empty one is made when there is none.
    SubtitleSet& getSubtitle(const std::string& name) { return subtitles_[name]; }

    // Appends the groups of a marked-up text; with no base style the default style is the base.
    void parseRichText(const std::u16string& text, std::vector<RichTextGroup>& out, const TextStyle* base = nullptr);

    const TextStyle* getStyle(const std::string& name) const;
    const FontFolder* findFontFolder(const std::string& name) const;
    const Image* findImage(const std::string& name) const;
    const TextStyle& defaultStyle() const { return *defaultStyle_; }

    // Whether prompts name the keyboard's keys (true, the start) or the pad's buttons.
    void setKeyboardPrompts(bool keyboard) { keyboardPrompts_ = keyboard; }
    bool keyboardPrompts() const { return keyboardPrompts_; }

    // Loading steps of init, open for the tools and the tests.
    void loadTranslations(const std::string& path);
    void loadSubtitles(const std::string& path);
    // The language folder root/language (images and font folders), then every style file
    // of root/styles/ and the built-in "testowy".
    void loadStyles(const std::string& language);
    // Registers the style of a file under its name (after the last "/", before the last ".").
    void loadStyleFile(const std::string& path);
    void bindSubtitleTexts(const std::string& language);

    // The language name for a bit of uiLanguageBit.
    static const char* languageForBit(uint32_t bit);

    // The table of a language, made on first use.
    TranslationTable& translationTable(const std::string& language) { return translations_[language]; }
    const std::map<std::string, TranslationTable>& translations() const { return translations_; }
    SubtitleTable& subtitles() { return subtitles_; }
    const std::map<std::string, std::unique_ptr<TextStyle>>& styles() const { return styles_; }
    const std::map<std::string, LanguageResources>& resources() const { return resources_; }
    const std::string& language() const { return language_; }
    const std::string& root() const { return root_; }

private:
    std::map<std::string, std::unique_ptr<TextStyle>> styles_;
    std::map<std::string, LanguageResources> resources_;
    SubtitleTable subtitles_;
    std::map<std::string, TranslationTable> translations_;
    std::string language_;
    std::string root_ = "data/localisation";
    const std::u16string emptyText_;
    std::unique_ptr<TextStyle> defaultStyle_;
    bool keyboardPrompts_ = true;
};
