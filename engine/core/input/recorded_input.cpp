/*
 * Turns a text script into steps and plays them into a window as system keyboard, mouse and focus
 * events and as virtual pad states. parse makes one RecordedStep per line, so step index plus one
 * is the line number that messages give. sendStep sends differences for keys, comparing the step
 * with held_ from the step before, but sends a plugged pad its whole state at each step. The
 * pointer is kept in layout pixels and scaled to the client area by clientPoint, so setPicture
 * must hold the current rectangle before events are sent. checkWait keeps its own count of held
 * steps and sends nothing, so the caller asks it first and sends the step on kPlay.
 */
#include "engine/core/input/recorded_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engineslowlevel/corelib/common/log.h"
#include "platform/input/input.h"

namespace Ozra {

namespace {

// A word of a line as a number; false for anything else (NaN included). Too large a number
// is kept as an infinity, to be held at the layout's edge.
bool readNumber(const std::string& word, float* out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(word.c_str(), &end);
    // An empty word leaves end at its start, and a word such as "12px" leaves it before the tail,
    // so both are refused. Magnitudes from 1e30 up become an infinity before the narrowing,
    // because converting a double beyond float's range is undefined.
    if (end == word.c_str() || *end != '\0' || std::isnan(v)) return false;
    *out = std::isfinite(v) && std::fabs(v) < 1e30 ? float(v) : (v < 0 ? -INFINITY : INFINITY);
    return true;
}

// A word as messages show it: cut short, control bytes as '?'.
std::string shown(const std::string& word)
{
    std::string out = word.substr(0, 40);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // below 0x20 and turn into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (word.size() > out.size()) out += "...";
    return out;
}

const RecordedStep& noInput()
{
    // Static because step() returns a reference, which must outlive the call when the index is out
    // of range.
    static const RecordedStep none;
    return none;
}

// The XInput button bit of a pad button's name; 0 for no button.
uint16_t padButtonBit(std::string_view name)
{
    namespace pi = plat::input;
    static const std::pair<std::string_view, uint16_t> kButtons[] = {
        {"a", pi::XINPUT_GAMEPAD_A},
        {"b", pi::XINPUT_GAMEPAD_B},
        {"x", pi::XINPUT_GAMEPAD_X},
        {"y", pi::XINPUT_GAMEPAD_Y},
        {"lb", pi::XINPUT_GAMEPAD_LEFT_SHOULDER},
        {"rb", pi::XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {"back", pi::XINPUT_GAMEPAD_BACK},
        {"start", pi::XINPUT_GAMEPAD_START},
        {"ls", pi::XINPUT_GAMEPAD_LEFT_THUMB},
        {"rs", pi::XINPUT_GAMEPAD_RIGHT_THUMB},
        {"dup", pi::XINPUT_GAMEPAD_DPAD_UP},
        {"ddown", pi::XINPUT_GAMEPAD_DPAD_DOWN},
        {"dleft", pi::XINPUT_GAMEPAD_DPAD_LEFT},
        {"dright", pi::XINPUT_GAMEPAD_DPAD_RIGHT},
    };
    for (const auto& [button, bit] : kButtons)
        if (name == button) return bit;
    return 0;
}

// How a word fared as a pad word. kNone lets parse go on to try it as another kind of word,
// kBadValue means the step's value was left as it was, and kOutOfRange means the clamped value was
// stored.
enum class PadWord { kNone, kDone, kBadValue, kOutOfRange };

// Reads a "padN.<name>" word into the step; kNone when the word is no pad word.
PadWord readPadWord(const std::string& word, RecordedStep* step)
{
    // Six characters is "padN." plus at least one more. The length is tested first, so the
    // indexing of word[3] and word[4] stays inside the word.
    if (word.size() < 6 || word.compare(0, 3, "pad") != 0 || word[3] < '1' || word[3] > '0' + RecordedStep::kPads ||
        word[4] != '.')
        return PadWord::kNone;
    RecordedPad& pad = step->pads[word[3] - '1'];
    const std::string_view rest = std::string_view(word).substr(5);
    if (rest == "plug") {
        pad.plug = true;
        return PadWord::kDone;
    }
    if (rest == "unplug") {
        pad.unplug = true;
        return PadWord::kDone;
    }
    if (const uint16_t bit = padButtonBit(rest)) {
        // Bits are gathered, so "pad1.a pad1.b" on one line holds both buttons.
        pad.buttons |= bit;
        return PadWord::kDone;
    }
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return PadWord::kNone;
    const std::string_view name = rest.substr(0, eq);
    const std::string value(rest.substr(eq + 1));
    bool clamped = false;
    // clamped stays set once a value was cut, so either axis of a stick is enough to report it:
    // "pad1.lstick=2,0.5" stores 1 and 0.5 and returns kOutOfRange. An infinity from readNumber
    // ends at the edge in the same way.
    const auto held = [&clamped](float v, float low, float high) {
        const float c = std::clamp(v, low, high);
        clamped = clamped || c != v;
        return c;
    };
    if (name == "lt" || name == "rt") {
        float v = 0;
        if (!readNumber(value, &v)) return PadWord::kBadValue;
        (name == "lt" ? pad.leftTrigger : pad.rightTrigger) = held(v, 0.0f, 1.0f);
    } else if (name == "lstick" || name == "rstick") {
        const std::size_t comma = value.find(',');
        float x = 0, y = 0;
        // Both axes are read before either is stored, so a bad y does not leave a new x behind.
        // "1,2,3" fails because "2,3" is not a number, and a blank after the comma fails because
        // the word then ends there.
        if (comma == std::string::npos || !readNumber(value.substr(0, comma), &x) ||
            !readNumber(value.substr(comma + 1), &y))
            return PadWord::kBadValue;
        (name == "lstick" ? pad.leftX : pad.rightX) = held(x, -1.0f, 1.0f);
        (name == "lstick" ? pad.leftY : pad.rightY) = held(y, -1.0f, 1.0f);
    } else {
        return PadWord::kNone;
    }
    return clamped ? PadWord::kOutOfRange : PadWord::kDone;
}

// A pad of a step as XInput's state.
plat::input::XInputGamepad padState(const RecordedPad& pad)
{
    // Full deflection gives 32767 or -32767, so both directions reach equally far and -32768 is
    // not produced. lround rounds halves away from zero: 0.5 gives 16383.5, sent as 16384.
    const auto axis = [](float v) { return static_cast<int16_t>(std::lround(v * 32767.0f)); };
    plat::input::XInputGamepad out;
    out.buttons = pad.buttons;
    out.leftTrigger = static_cast<uint8_t>(std::lround(pad.leftTrigger * 255.0f));
    out.rightTrigger = static_cast<uint8_t>(std::lround(pad.rightTrigger * 255.0f));
    out.thumbLX = axis(pad.leftX);
    out.thumbLY = axis(pad.leftY);
    out.thumbRX = axis(pad.rightX);
    out.thumbRY = axis(pad.rightY);
    return out;
}

}  // namespace

int recordedKeyCode(std::string_view word)
{
    using namespace plat::win;
    // The virtual-key codes of letters and digits are their upper-case ASCII codes, so "a" and "A"
    // name the same key. The longer names below match in lower case only.
    if (word.size() == 1) {
        const char c = word[0];
        if (c >= 'a' && c <= 'z') return 'A' + (c - 'a');
        if (c >= 'A' && c <= 'Z') return c;
        if (c >= '0' && c <= '9') return c;
        return 0;
    }
    static const std::pair<std::string_view, int> kNamed[] = {
        {"up", VK_UP},         {"down", VK_DOWN},   {"left", VK_LEFT},   {"right", VK_RIGHT},
        {"enter", VK_RETURN},  {"back", VK_BACK},   {"shift", VK_SHIFT}, {"space", VK_SPACE},
        {"esc", VK_ESCAPE},    {"tab", VK_TAB},     {"pause", VK_PAUSE}, {"end", VK_END},
        {"semicolon", VK_OEM_1},
    };
    for (const auto& [name, code] : kNamed)
        if (word == name) return code;
    // "f1" .. "f12"
    if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f' && word[1] != '0') {
        // The first digit is not '0', so "f0" and "f01" name no key. At most two digits are read:
        // "f12" gives VK_F1 + 11, while "f13" falls through to 0.
        int n = 0;
        for (const char c : word.substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        if (n <= 12) return VK_F1 + n - 1;
    }
    return 0;
}

bool RecordedInput::load(const std::string& path)
{
    std::error_code error;
    // Tested apart because on some systems a folder can be opened as a stream. The error_code form
    // does not throw, and a path that does not exist goes on to fail at the open below.
    if (std::filesystem::is_directory(path, error)) {
        debugPrintf("%s: recorded input not played (it is a folder)", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    // An empty file is not a failure: copying no characters sets the fail bit on text, not on in,
    // so parse runs and leaves zero steps. On a real failure the steps loaded earlier stay.
    if (!in || in.bad()) {
        debugPrintf("%s: recorded input not played (the file cannot be read)", path.c_str());
        return false;
    }
    parse(text.str(), path);
    return true;
}

// Replaces the name and the steps. held_ and plugged_ are kept, so keys still down from an earlier
// text go up at the next step sent that does not list them.
void RecordedInput::parse(std::string_view text, const std::string& name)
{
    name_ = name;
    steps_.clear();
    // Keys for kinds of trouble begin with a line break, which no word can hold, so an unknown
    // word is never taken for one of them.
    std::set<std::string> said;  // unknown words and kinds of trouble already reported
    const auto sayOnce = [&](const std::string& key, int line, const std::string& what) {
        if (said.insert(key).second) debugPrintf("%s:%d: %s", name.c_str(), line, what.c_str());
    };
    int lineNumber = 0;
    // A line break at the very end adds no step, so "a\nb\n" gives two. An empty or comment-only
    // line in between does count as a step without input.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // The cut comes before the words are split, so a menu path or file name cannot hold '#'.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::vector<std::string> words;
        {
            // The split is on white space, which includes a carriage return, so files with either
            // kind of line end read alike.
            std::istringstream split(line);
            for (std::string w; split >> w;) words.push_back(std::move(w));
        }
        RecordedStep step;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "-") continue;
            if (w == "press") {
                step.press = true;
            } else if (w == "release") {
                step.release = true;
            } else if (w == "rpress") {
                step.rightPress = true;
            } else if (w == "rrelease") {
                step.rightRelease = true;
            } else if (w == "mpress") {
                step.middlePress = true;
            } else if (w == "mrelease") {
                step.middleRelease = true;
            } else if (w == "blur") {
                step.blur = true;
            } else if (w == "focus") {
                step.focus = true;
            } else if (const PadWord pad = readPadWord(w, &step); pad != PadWord::kNone) {
                if (pad == PadWord::kBadValue)
                    sayOnce("\npadvalue", lineNumber, "\"" + shown(w) + "\" needs numbers; left out");
                else if (pad == PadWord::kOutOfRange)
                    sayOnce("\npadrange", lineNumber, "\"" + shown(w) + "\" is outside its range; held at its end");
            } else if (w == "wait") {
                // "wait shown <path>" or "wait module <name>": the rest of the line is the path or
                // name (a menu path may hold blanks).
                const std::string kind = i + 1 < words.size() ? words[i + 1] : "";
                std::string target;
                // The words are joined with single blanks, so a run of blanks inside a path
                // becomes one.
                for (std::size_t j = i + 2; j < words.size(); ++j) target += (target.empty() ? "" : " ") + words[j];
                if ((kind == "shown" || kind == "module") && !target.empty()) {
                    step.wait = kind == "shown" ? RecordedStep::Wait::kShown : RecordedStep::Wait::kModule;
                    step.waitFor = target;
                } else {
                    sayOnce("\nwait", lineNumber, "\"wait\" needs \"shown <path>\" or \"module <name>\"; left out");
                }
                // Ends the line whether or not the wait was accepted, so the words of a faulty
                // wait are not read as keys or buttons.
                i = words.size();
            } else if (w == "shot") {
                const std::string file = i + 1 < words.size() ? words[i + 1] : "";
                const bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
                if (png) {
                    step.shots.push_back(file);
                    // The next word is skipped only when it was taken as a file name. Otherwise it
                    // is read on its own, so "shot up" reports the shot and still lists the up
                    // key.
                    ++i;
                } else {
                    sayOnce("\nshot", lineNumber, "\"shot\" needs a .png file name; left out");
                }
            } else if (w == "move") {
                // The two words after it are its numbers; without them the move is left out with them.
                float x = 0, y = 0;
                const bool numbers =
                    i + 2 < words.size() && readNumber(words[i + 1], &x) && readNumber(words[i + 2], &y);
                // Taken before i moves on, since the message about the edge needs the words as
                // they were written.
                const std::string shownX = i + 1 < words.size() ? shown(words[i + 1]) : "";
                const std::string shownY = i + 2 < words.size() ? shown(words[i + 2]) : "";
                // Stops at the last word when fewer than two follow: for "move 5" alone i becomes
                // 1 and the loop ends.
                i = std::min(i + 2, words.size() - 1);
                if (!numbers) {
                    sayOnce("\nmove", lineNumber, "\"move\" needs two numbers; left out");
                    continue;
                }
                // The largest positions are 1279 and 719, the last pixels of the layout. An
                // infinity from readNumber is held there too.
                const float cx = std::clamp(x, 0.0f, kLayoutWidth - 1), cy = std::clamp(y, 0.0f, kLayoutHeight - 1);
                if (cx != x || cy != y)
                    sayOnce("\nedge", lineNumber,
                            "pointer position " + shownX + " " + shownY +
                                " is outside the 1280 x 720 layout; held at its edge");
                step.move = true;
                step.x = cx;
                step.y = cy;
            } else if (const int key = recordedKeyCode(w)) {
                // A key listed twice is kept once, so sendStep sends a single key-down for it.
                if (std::find(step.keys.begin(), step.keys.end(), key) == step.keys.end()) step.keys.push_back(key);
            } else {
                sayOnce(w, lineNumber, "unknown word \"" + shown(w) + "\" left out");
            }
        }
        // Added even when nothing on the line was understood, which keeps step indexes in line
        // with line numbers.
        steps_.push_back(std::move(step));
    }
}

RecordedWaitResult RecordedInput::checkWait(int index, const std::function<bool(const RecordedStep&)>& met)
{
    const RecordedStep& line = step(index);
    // The condition is asked before the count is looked at, so a wait that is met plays even after
    // an earlier kGiveUp. Clearing the count gives the next wait its full length.
    if (line.wait == RecordedStep::Wait::kNone || met(line)) {
        waitLine_ = -1;
        waitedSteps_ = 0;
        return RecordedWaitResult::kPlay;
    }
    if (waitLine_ != index) {
        waitLine_ = index;
        waitedSteps_ = 0;
    }
    // Further calls for a line already given up end here, which keeps the message below to one.
    if (waitedSteps_ >= kMaxWaitSteps) return RecordedWaitResult::kGiveUp;
    // With a limit of 3000, the first 2999 unmet calls return kHold and the 3000th reports and
    // gives up.
    if (++waitedSteps_ < kMaxWaitSteps) return RecordedWaitResult::kHold;
    debugPrintf("%s:%d: waited %d steps for %s %s; the playing ends", name_.c_str(), index + 1, kMaxWaitSteps,
                line.wait == RecordedStep::Wait::kShown ? "the menu element" : "the module", shown(line.waitFor).c_str());
    return RecordedWaitResult::kGiveUp;
}

const RecordedStep& RecordedInput::step(int index) const
{
    return index >= 0 && index < int(steps_.size()) ? steps_[std::size_t(index)] : noInput();
}

void RecordedInput::setPicture(int x, int y, int width, int height)
{
    // A negative corner becomes 0 and a size below one becomes one pixel, so clientPoint always
    // has a picture to scale to.
    left_ = std::max(x, 0);
    top_ = std::max(y, 0);
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
}

// With a picture at left 160 and 960 wide, x = 640 gives 160 + 480 = 640. The cast drops the
// fraction, so x = 1279 gives 959.25, then 959, still inside the width. The clamp is needed here
// because placePointer also takes positions that did not pass through parse.
void RecordedInput::clientPoint(float x, float y, int* cx, int* cy) const
{
    *cx = left_ + int(std::clamp(x, 0.0f, kLayoutWidth - 1) * float(width_) / kLayoutWidth);
    *cy = top_ + int(std::clamp(y, 0.0f, kLayoutHeight - 1) * float(height_) / kLayoutHeight);
}

void RecordedInput::placePointer(plat::win::Window* window, float x, float y)
{
    // Kept in layout pixels, so buttons sent after a change of the picture land on the same spot
    // of the layout.
    pointerX_ = x;
    pointerY_ = y;
    int cx = 0, cy = 0;
    clientPoint(x, y, &cx, &cy);
    plat::win::sendSystemMouseMove(window, cx, cy);
}

RecordedInput::~RecordedInput()
{
    for (int pad = 0; pad < RecordedStep::kPads; ++pad)
        if (plugged_[pad]) plat::input::unplugVirtualPad(pad);
}

void RecordedInput::sendStep(plat::win::Window* window, int index)
{
    // An index past the last line yields the empty step, and sending that lifts the held keys and
    // puts plugged pads at rest.
    const RecordedStep& now = step(index);
    if (now.focus) plat::win::sendSystemFocus(window, true);
    for (int pad = 0; pad < RecordedStep::kPads; ++pad) {
        const RecordedPad& p = now.pads[pad];
        if (p.plug && !plugged_[pad]) {
            // After a failure the flag stays false, so the state below is not sent and a later
            // "plug" word tries again.
            plugged_[pad] = plat::input::plugVirtualPad(pad);
            if (!plugged_[pad]) debugPrintf("%s:%d: pad %d could not be plugged in", name_.c_str(), index + 1, pad + 1);
        }
        // Sent even when the line has no word for this pad: its RecordedPad is then all zero,
        // which is what releases buttons and centres sticks held by the line before.
        if (plugged_[pad]) plat::input::setVirtualPad(pad, padState(p));
        if (p.unplug && plugged_[pad]) {
            plat::input::unplugVirtualPad(pad);
            plugged_[pad] = false;
        }
    }
    const auto listed = [&now](int key) { return std::find(now.keys.begin(), now.keys.end(), key) != now.keys.end(); };
    // With A and B held and a line listing B and C, A goes up, C goes down and B gets no event.
    // held_ must be replaced only after both loops, as both compare against the step before.
    for (const int key : held_)
        if (!listed(key)) plat::win::sendSystemKey(window, key, false);
    for (const int key : now.keys)
        if (std::find(held_.begin(), held_.end(), key) == held_.end()) plat::win::sendSystemKey(window, key, true);
    held_ = now.keys;
    if (now.move) placePointer(window, now.x, now.y);
    int cx = 0, cy = 0;
    // Worked out after the move, so a click on the same line lands at the new position. Without a
    // move the buttons use the last place the pointer was put, at first (0, 0).
    clientPoint(pointerX_, pointerY_, &cx, &cy);
    // All downs go before the ups, so "press release" on one line makes a whole click.
    if (now.press) plat::win::sendSystemButton(window, 0, true, cx, cy);
    if (now.rightPress) plat::win::sendSystemButton(window, 1, true, cx, cy);
    if (now.middlePress) plat::win::sendSystemButton(window, 2, true, cx, cy);
    if (now.release) plat::win::sendSystemButton(window, 0, false, cx, cy);
    if (now.rightRelease) plat::win::sendSystemButton(window, 1, false, cx, cy);
    if (now.middleRelease) plat::win::sendSystemButton(window, 2, false, cx, cy);
    // Last, so the line's keys and buttons are sent before the window loses the focus.
    if (now.blur) plat::win::sendSystemFocus(window, false);
}

bool RecordedInput::sendStepAndWait(plat::win::Window* window, int index)
{
    sendStep(window, index);
    // On a timeout the events have already been sent, and held_ and plugged_ already describe this
    // step, so calling again with the same index sends no key-down a second time but does repeat
    // the button events.
    if (plat::win::waitForSystemEvents(kSendTimeoutMs)) return true;
    debugPrintf("%s: the window thread did not take the input of step %d", name_.c_str(), index + 1);
    return false;
}

}  // namespace Ozra
