// The two spreadsheets of the localisation: translation.csv (key, then one text per
// language column) and subtitles.csv (set name, start, end, then one text per
// language). Each line is read by a small quote-aware state machine: only quoted
// cells carry text, empty cells count only between commas, the first line names
// the columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/menu/text/localisation_manager.h"

namespace T_Menu {

class IParseStrategy {
public:
    // Reads the file's lines (UTF-8) and runs the strategy over each; a file that does
    // not open reads as no lines.
    virtual void parse(const std::string& path) = 0;
    virtual ~IParseStrategy() = default;
};

// Fields both strategies keep per line and the column rules they share.
class CsvLineMachine : public IParseStrategy {
public:
    void parse(const std::string& path) override;
    // Runs the line machine over lines already read.
    void parseLines(const std::vector<std::u16string>& lines);
    // Whether the last parse found its file, and the lines it read.
    bool opened() const { return opened_; }
    int lines() const { return lines_; }
    // Lines that ended inside a quoted cell (the cell ends with its line).
    int openQuoteLines() const { return openQuoteLines_; }

protected:
    CsvLineMachine(LocalisationManager& target, int firstState) : target_(target), state_(firstState) {}
    virtual void parseLine() = 0;
    virtual void finishFile() {}
    // A column the header names as a language: not skipped, not "Comment", "Metadata" or
    // empty, and one the header has at all.
    bool isTextColumn(int column) const;
    void addHeaderName(bool skipped);
    // Inserts key = text into the language of column when that is a text column.
    void insertText(const std::string& key, int column, const std::u16string& text);
    // From j, the characters up to the next quote or comma (which no rule consumes) go to the
    // cell as they are; the position of that quote or comma (or the line's end).
    size_t appendPlain(size_t j);

    LocalisationManager& target_;
    int state_;
    std::u16string_view line_;  // the line being read, inside parseLines' list
    std::u16string cell_;
    std::vector<std::string> headerNames_;
    std::vector<uint8_t> skippedColumns_;
    std::vector<TranslationTable*> columnTables_;  // a column's table once it was first used
    int column_ = -1;
    bool headerRow_ = true;
    bool opened_ = false;
    int lines_ = 0;
    int openQuoteLines_ = 0;
};

// translation.csv into the manager's per-language tables.
class LocalisationCSVStrategy : public CsvLineMachine {
public:
    explicit LocalisationCSVStrategy(LocalisationManager& target) : CsvLineMachine(target, kBetweenCells) {}

private:
    enum { kKeyCell = 0, kValueCell = 1, kClosingValue = 2, kBetweenCells = 3 };
    void parseLine() override;
    void finishKeyCell();
    void finishValueCell();
    void finishEmptyCell();

    std::string key_;
};

// subtitles.csv into the subtitle table (rows of times) and the translation tables
// (texts keyed set#row).
class SubtitlesCSVStrategy : public CsvLineMachine {
public:
    SubtitlesCSVStrategy(LocalisationManager& target, SubtitleTable& owner)
        : CsvLineMachine(target, kBetweenCells), owner_(owner)
    {
    }
    // "h:m:s,f" (colons and commas as blanks, missing numbers 0) as h * 3600 + m * 60 + s.
    static int32_t timeValue(const std::string& text);

private:
    enum { kNameCell = 0, kStartCell = 1, kEndCell = 2, kTextCell = 3, kClosingText = 4, kBetweenCells = 5 };
    void parseLine() override;
    void finishFile() override;
    void finishNameCell();
    void finishTimeCell();
    void finishTextCell();
    void finishEmptyCell();
    std::string rowKey() const;

    SubtitleTable& owner_;
    std::string setName_;
    std::string timeText_;
    std::vector<SubtitleRow> rows_;
    int32_t start_ = -1;
    int32_t end_ = -1;
    int rowCount_ = 0;
};

}  // namespace T_Menu
