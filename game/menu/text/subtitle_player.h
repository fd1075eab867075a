// Plays subtitle sets: per running set a clock (its own, or a movie's), the row due at
// that time, and its text shown in a unit or through the "subtitles" screen's
// "SetSubtitle".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/menu/text/localisation_manager.h"

class MenuManager;

namespace Ozra {
class IMovie;
}
namespace T_Menu {
class Unit;
}

class SubtitlePlayer {
public:
    struct Row {
        int32_t start, end;
        std::u16string text;
        std::string keyText;
    };
    struct Record {
        std::string key;
        float time = 0.0f;
        int32_t row = 0;
        T_Menu::Unit* target = nullptr;
        Ozra::IMovie* source = nullptr;
        std::vector<Row> rows;
        bool paused = false;
    };

    SubtitlePlayer(LocalisationManager* localisation, MenuManager* manager, bool enabled);
    ~SubtitlePlayer();
    SubtitlePlayer(const SubtitlePlayer&) = delete;
    SubtitlePlayer& operator=(const SubtitlePlayer&) = delete;

    void setLocalisation(LocalisationManager* localisation) { localisation_ = localisation; }
    // Plays the set named by key less its folder and extension; nothing without that set.
    void start(const std::string& key, T_Menu::Unit* target, Ozra::IMovie* source);
    // Finishes the first record of exactly that key.
    void stop(const std::string& key);
    void pause(const std::string& key, T_Menu::Unit* target, bool paused);
    void update(float step);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void clearTexts();
    const std::vector<Record>& activeList() const { return records_; }
    // The running sets, for an owner that puts them back after a checkpoint.
    std::vector<Record>& activeList() { return records_; }

    // Every player finishes the records naming a unit that is going away (without showing
    // text in it) or a movie that is being closed.
    static void unitGone(const T_Menu::Unit* unit);
    static void movieGone(const Ozra::IMovie* movie);

private:
    void showText(T_Menu::Unit* target, const std::u16string& text, const std::string& keyText);
    bool showRow(Record& record);
    void finish(std::size_t index, bool show = true);

    LocalisationManager* localisation_;
    MenuManager* manager_;
    bool enabled_;
    std::vector<Record> records_;
};
