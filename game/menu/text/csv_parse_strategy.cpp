/*
 * Turns quoted CSV text into translation tables and subtitle timings with state machines that walk
 * a line character by character. The base class takes lines from a file or a list, runs
 * parseLine() on them and finishFile() once at the end. The first line names the columns, and
 * later texts go into the table their column names. Translations are keyed by the row's first
 * cell, subtitles by set name and row number. Cell state is reset after a line, so a cell cannot
 * span two lines, while a subtitle set can.
 */
#include "game/menu/text/csv_parse_strategy.h"

#include <climits>
#include <cstdlib>

#include "engine/core/files/text_reader.h"
#include "game/menu/values/menu_utils.h"

namespace T_Menu {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';

}  // namespace

void CsvLineMachine::parse(const std::string& path)
{
    // Line by line as they are read: the file's lines are never all held at once.
    Ozra::TextReader reader;
    if (reader.openPath(path, Ozra::TextReader::kUtf8)) {
        opened_ = true;
        std::u16string line;
        while (!reader.atEnd()) {
            line_ = reader.readLine(line);
            ++lines_;
            parseLine();
        }
        reader.close();
    }
    finishFile();
}

void CsvLineMachine::parseLines(const std::vector<std::u16string>& lines)
{
    for (const std::u16string& line : lines) {
        line_ = line;
        ++lines_;
        parseLine();
    }
    finishFile();
}

bool CsvLineMachine::isTextColumn(int column) const
{
    // A row may have more cells than the header: those columns name no language.
    if (column < 0 || size_t(column) >= headerNames_.size() || size_t(column) >= skippedColumns_.size()) return false;
    const std::string& name = headerNames_[size_t(column)];
    return skippedColumns_[size_t(column)] == 0 && name != "Comment" && name != "Metadata" && !name.empty();
}

// Needed for empty header cells too, so that indexes match column_: "Key",,"English" gives Key at
// 0, a skipped empty name at 1 and English at 2.
void CsvLineMachine::addHeaderName(bool skipped)
{
    headerNames_.push_back(menuWideToNarrow(cell_));
    skippedColumns_.push_back(skipped ? 1 : 0);
}

void CsvLineMachine::insertText(const std::string& key, int column, const std::u16string& text)
{
    if (key.empty() || !isTextColumn(column)) return;
    if (columnTables_.size() <= size_t(column)) columnTables_.resize(size_t(column) + 1, nullptr);
    TranslationTable*& table = columnTables_[size_t(column)];
    // The table is looked up by name once per column and its address kept, so it must stay in
    // place for the whole parse.
    if (!table) table = &target_.translationTable(headerNames_[size_t(column)]);
    // The first text of a key stays; a repeated key changes nothing.
    table->try_emplace(key, text);
}

size_t CsvLineMachine::appendPlain(size_t j)
{
    size_t end = j;
    while (end < line_.size() && line_[end] != kQuote && line_[end] != kComma) ++end;
    cell_.append(line_.substr(j, end - j));
    return end;
}

// translation.csv

void LocalisationCSVStrategy::parseLine()
{
    const size_t n = line_.size();
    for (size_t j = 0; j < n; ++j) {
        if (line_[j] != kQuote && line_[j] != kComma) {
            j = appendPlain(j);
            if (j == n) break;
        }
        const char16_t c = line_[j];
        const bool hasNext = j + 1 < n;
        // A doubled quote inside a cell is one quote of text: "a""b" gives a"b. An opening quote
        // is not tested this way, so "" is an empty cell.
        if (c == kQuote && (state_ == kKeyCell || state_ == kValueCell) && hasNext && line_[j + 1] == kQuote) {
            cell_ += kQuote;
            ++j;
            continue;
        }
        if (c == kQuote) {
            switch (state_) {
            case kBetweenCells:
                ++column_;
                state_ = column_ == 0 ? kKeyCell : kValueCell;
                continue;
            case kKeyCell:
                finishKeyCell();
                continue;
            case kValueCell:
                state_ = kClosingValue;
                finishValueCell();
                continue;
            case kClosingValue:
                finishValueCell();
                continue;
            }
        } else if (c == kComma) {
            // A comma inside a value matches no case and is kept as text, while in a key it is
            // dropped: the key "a,b" becomes ab.
            switch (state_) {
            case kBetweenCells:
                // No quote opens an empty cell, so its commas show it. The test for the last
                // character comes before line_[j + 1] and keeps that read inside the line.
                if (j == 0 || j == n - 1 || line_[j + 1] == kComma) finishEmptyCell();
                continue;
            case kKeyCell:
            case kClosingValue:
                continue;
            }
        }
        cell_ += c;
    }
    // A cell still open at the end of the line is counted, and its text is dropped.
    if (state_ == kKeyCell || state_ == kValueCell) ++openQuoteLines_;
    state_ = kBetweenCells;
    cell_.clear();
    column_ = -1;
    headerRow_ = false;
    key_.clear();
}

void LocalisationCSVStrategy::finishKeyCell()
{
    if (headerRow_) addHeaderName(false);
    key_ = menuWideToNarrow(cell_);
    state_ = kBetweenCells;
    cell_.clear();
}

void LocalisationCSVStrategy::finishValueCell()
{
    if (headerRow_) addHeaderName(false);
    else insertText(key_, column_, cell_);
    state_ = kBetweenCells;
    cell_.clear();
}

void LocalisationCSVStrategy::finishEmptyCell()
{
    // The column advances here because no opening quote did it. The empty text is stored as well
    // and takes the key, so a later repeat of the key does not fill it.
    ++column_;
    if (headerRow_) addHeaderName(true);
    else insertText(key_, column_, std::u16string());
}

// subtitles.csv

int32_t SubtitlesCSVStrategy::timeValue(const std::string& text)
{
    // Separators become blanks, which strtoll skips: "00:01:05,500" reads as 0, 1, 5, 500 and
    // gives 65, as the fourth number is not used. Parts fill from the left, so "1:30" is 3600 +
    // 1800 = 5400.
    std::string blanked = text;
    for (char& ch : blanked)
        if (ch == ':' || ch == ',') ch = ' ';
    // Up to four integers in order; the first that does not read ends the list.
    int64_t parts[4] = {0, 0, 0, 0};
    const char* p = blanked.c_str();
    for (int64_t& part : parts) {
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        // Clamped to the int range so that the products below fit in 64 bits.
        part = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v;
        p = end;
    }
    // 32-bit arithmetic of the table's times, wrapping instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(parts[0] * 3600 + parts[1] * 60 + parts[2]));
}

// The count goes up at the end of a line, after its texts are stored, so the first row of a set
// "Intro" gets the key "Intro#0".
std::string SubtitlesCSVStrategy::rowKey() const { return setName_ + "#" + std::to_string(rowCount_); }

void SubtitlesCSVStrategy::parseLine()
{
    const size_t n = line_.size();
    for (size_t j = 0; j < n; ++j) {
        if (line_[j] != kQuote && line_[j] != kComma) {
            j = appendPlain(j);
            if (j == n) break;
        }
        const char16_t c = line_[j];
        const bool hasNext = j + 1 < n;
        const bool quoted = state_ == kNameCell || state_ == kStartCell || state_ == kEndCell || state_ == kTextCell;
        if (c == kQuote && quoted && hasNext && line_[j + 1] == kQuote) {
            cell_ += kQuote;
            ++j;
            continue;
        }
        if (c == kQuote) {
            switch (state_) {
            case kBetweenCells:
                ++column_;
                // State numbers double as column numbers; columns from kTextCell on all count as
                // text.
                state_ = column_ < kTextCell ? column_ : kTextCell;
                continue;
            case kNameCell:
                finishNameCell();
                continue;
            case kStartCell:
            case kEndCell:
                finishTimeCell();
                continue;
            case kTextCell:
                state_ = kClosingText;
                finishTextCell();
                continue;
            case kClosingText:
                finishTextCell();
                continue;
            }
        } else if (c == kComma) {
            switch (state_) {
            case kBetweenCells:
                if (j == 0 || j == n - 1 || line_[j + 1] == kComma) finishEmptyCell();
                continue;
            case kNameCell:
            case kClosingText:
                continue;
            }
        }
        cell_ += c;
    }
    state_ = kBetweenCells;
    cell_.clear();
    // -1 means no time was read. A line lacking either time adds no row and does not use up a
    // number.
    if (start_ != -1 && end_ != -1) {
        ++rowCount_;
        rows_.push_back({start_, end_, nullptr, std::string()});
    }
    timeText_.clear();
    column_ = -1;
    start_ = -1;
    end_ = -1;
    headerRow_ = false;
}

void SubtitlesCSVStrategy::finishFile()
{
    // No further name cell follows the last set to store its rows, so that happens here.
    if (!setName_.empty()) owner_[setName_].rows = rows_;
}

void SubtitlesCSVStrategy::finishNameCell()
{
    if (headerRow_) addHeaderName(false);
    // A name cell stores the running set before the name changes, even if it repeats the same
    // name, so further rows of a set leave this cell empty and unquoted. "Name" is the header's
    // own cell, not a set.
    if (!setName_.empty() && setName_ != "Name") {
        rowCount_ = 0;
        owner_[setName_].rows = rows_;
    }
    setName_ = menuWideToNarrow(cell_);
    state_ = kBetweenCells;
    rows_.clear();
    cell_.clear();
}

void SubtitlesCSVStrategy::finishTimeCell()
{
    if (headerRow_) {
        addHeaderName(false);
    } else {
        // Also marks that the line has a time: texts are stored only once this is filled.
        timeText_ = menuWideToNarrow(cell_);
        (column_ == kStartCell ? start_ : end_) = timeValue(timeText_);
    }
    state_ = kBetweenCells;
    cell_.clear();
}

void SubtitlesCSVStrategy::finishTextCell()
{
    if (headerRow_) addHeaderName(false);
    else if (!setName_.empty() && !timeText_.empty()) insertText(rowKey(), column_, cell_);
    state_ = kBetweenCells;
    cell_.clear();
}

void SubtitlesCSVStrategy::finishEmptyCell()
{
    ++column_;
    if (headerRow_) addHeaderName(true);
    else if (!setName_.empty() && !timeText_.empty()) insertText(rowKey(), column_, std::u16string());
}

}  // namespace T_Menu
