/*
 * Turns the text of shader declarations into parameter records and keeps the results for the whole
 * process. A cache lookup opens the file, the tokenizer loads it and cuts it into lines of tokens,
 * and the parser picks an action by the first token of each line. Modifier lines act on the
 * parameter added last, so the order of lines matters. A parse succeeds only when it reaches the
 * end word; the cache stores nothing for a failed one. The cache holds its lock during the whole
 * load, so two threads cannot load the same name twice.
 */
#include "engine/render/shaders/shader_decl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/core/files/data_files.h"
#include "engine/core/files/file.h"
#include "engine/core/files/string_utils.h"

namespace Ozra_render {

namespace {

// Larger files are not shader declarations; they are not read into memory.
constexpr uint64_t kMaxTextSize = 64u << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isSpace(char c) { return isBlank(c) || isLineEnd(c); }
// The test for zero is needed because strchr also finds the terminating zero, which would make the
// end of the text a separator.
bool isSeparator(char c) { return c && std::strchr(";:,=(){}", c); }

const std::string& emptyToken()
{
    static const std::string empty;
    return empty;
}

// Text that is not a number gives 0, and so does a missing token, which arrives here as an empty
// string.
float toFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

}  // namespace

// ------------------------------------------------------------- tokenizer

void LineTokenizer::reset()
{
    position_ = 0;
    count_ = 0;
    for (std::string& t : tokens_) t.clear();
}

const char* LineTokenizer::loadFile(Ozra::IFile& file)
{
    const uint64_t size = file.size();
    // A file over the limit is treated as empty: only the terminating zero remains, and
    // parseTokens rejects that as blank.
    text_.assign(size <= kMaxTextSize ? size_t(size) : 0, '\0');
    if (!text_.empty()) text_.resize(size_t(file.read(text_.data(), uint32_t(text_.size()))));
    text_.push_back('\0');
    reset();
    return text_.data();
}

const char* LineTokenizer::loadText(const char* text)
{
    text_.assign(text, text + std::strlen(text) + 1);
    reset();
    return text_.data();
}

// tokens_ still holds strings of earlier, longer lines; the check against count_ keeps them from
// showing up in this one.
const std::string& LineTokenizer::token(int i) const { return i >= 0 && i < count_ ? tokens_[size_t(i)] : emptyToken(); }

void LineTokenizer::skipLineEnd()
{
    while (isLineEnd(at(position_))) ++position_;
}

// Appends one token to the current line. With sameLine set it stops in front of a line end and
// returns false; otherwise it first crosses blank lines. The caller must keep count_ below
// kMaxTokens, because the token is written to tokens_[count_].
bool LineTokenizer::nextToken(bool sameLine)
{
    const int32_t end = int32_t(text_.size()) - 1;  // the terminating zero
    if (position_ >= end) return false;
    while (sameLine ? isBlank(at(position_)) : isSpace(at(position_))) ++position_;
    if (sameLine && isLineEnd(at(position_))) return false;
    // A comment runs to the line end; the line ends after it are skipped too.
    while (at(position_) == '#') {
        while (at(position_) && !isLineEnd(at(position_))) ++position_;
        while (isSpace(at(position_))) ++position_;
    }
    const char c = at(position_);
    if (c == '\0') return false;
    std::string& out = tokens_[size_t(count_)];
    out.clear();
    if (isSeparator(c)) {
        out = c;
        ++position_;
    } else if (c == '"') {
        ++position_;
        while (at(position_) && at(position_) != '"') {
            // Characters past the limit are dropped but still consumed, so reading resumes after
            // the closing quote. An unquoted word is split instead: 300 letters give a token of
            // 299 and one of 1.
            if (out.size() < kMaxTokenLength) out += at(position_);
            ++position_;
        }
        if (at(position_) == '"') ++position_;
    } else {
        while (at(position_) && !isSpace(at(position_)) && !isSeparator(at(position_)) &&
               out.size() < kMaxTokenLength)
            out += at(position_++);
    }
    ++count_;
    return true;
}

int LineTokenizer::readLine()
{
    count_ = 0;
    // Only the first token may cross line ends, so empty lines never produce a count of 0. Tokens
    // beyond the hundredth stay in the text and start the next call's line.
    while (count_ < kMaxTokens && nextToken(count_ != 0)) {
    }
    return count_;
}

// ----------------------------------------------------------- declarations

bool ShaderDecl::parse(Ozra::IFile& file)
{
    parameters.clear();
    name = file.name();
    LineTokenizer t;
    t.loadFile(file);
    return parseTokens(t);
}

bool ShaderDecl::parseText(const std::string& declName, const char* text)
{
    parameters.clear();
    name = declName;
    LineTokenizer t;
    t.loadText(text);
    return parseTokens(t);
}

// Needs a loaded tokenizer, whose text has at least the terminating zero. On false the lists may
// hold what was read before the failure.
bool ShaderDecl::parseTokens(LineTokenizer& t)
{
    editorFields.clear();
    properties.clear();
    const std::vector<char>& text = t.text();
    const size_t length = text.size() - 1;
    if (std::all_of(text.begin(), text.begin() + ptrdiff_t(length), isSpace)) return false;
    // The opening: blanks, line ends, '/' and '*', then the word and any white space.
    size_t at = 0;
    while (at < length && (isSpace(text[at]) || text[at] == '/' || text[at] == '*')) ++at;
    constexpr std::string_view kOpening = "SHADER_DECL";
    if (at > 0 && std::string_view(text.data() + at, length - at).starts_with(kOpening)) {
        at += kOpening.size();
        while (at < length && isSpace(text[at])) ++at;
        t.setPosition(int32_t(at));
    }
    while (t.readLine() > 0) {
        // Lines that modify the last parameter need one.
        ShaderDeclParam* last = parameters.empty() ? nullptr : &parameters.back();
        // Each parameter is pushed together with its editor field, so both last elements describe
        // the same one. The pointers are taken anew for each line because push_back can move the
        // elements.
        ShaderDeclEditorField* field = editorFields.empty() ? nullptr : &editorFields.back();
        const std::string& word = t.token(0);
        if (word == "SHADER_DECL_END") return true;
        if (word == "texture" || word == "float4") {
            ShaderDeclParam p{word == "texture" ? 2 : 1, Ozra::internString(t.token(1).c_str()), 0, {}};
            if (t.tokenIs(2, "template")) p.flags |= ShaderDeclParam::kTemplate;
            parameters.push_back(std::move(p));
            ShaderDeclEditorField f;
            f.name = t.token(1);
            editorFields.push_back(std::move(f));
        } else if (word == "shader_property") {
            // Handled before the check for a last parameter, so these lines may stand ahead of the
            // first parameter.
            properties.push_back({t.token(1), toFloat(t.token(2))});
        } else if (!last) {
            return false;
        } else if (word == "gamma_coded") {
            last->flags |= ShaderDeclParam::kGammaCoded;
        } else if (word == "ed_name") {
            field->name = t.token(2);
        } else if (word == "ed_type") {
            field->typeLabel = t.token(2);
        } else if (word.size() == 4 && word.starts_with("ed_") && std::strchr("xyzw", word[3])) {
            // 'w' comes before 'x' in the character set, so it is mapped by hand. Separators count
            // as tokens: in "ed_x = Scale 0 10" the label is token 2 and the range tokens 3 and 4.
            const int axis = word[3] == 'w' ? 3 : word[3] - 'x';
            field->axisLabels[axis] = t.token(2);
            if (t.tokenCount() > 3) field->ranges[axis][0] = toFloat(t.token(3));
            if (t.tokenCount() > 4) field->ranges[axis][1] = toFloat(t.token(4));
        } else if (word == "set_shader_property") {
            last->properties.push_back({t.token(1), toFloat(t.token(2))});
        } else if (word == "default") {
            // Missing components become 0: "default = 1 0.5" gives 1, 0.5, 0, 0. For a texture the
            // line is accepted and has no effect.
            if (last->type == 1)
                for (int i = 0; i < 4; ++i) field->defaultValue[i] = t.tokenCount() > 2 + i ? toFloat(t.token(2 + i)) : 0.0f;
        } else {
            return false;
        }
        t.skipLineEnd();
    }
    return false;
}

int ShaderDecl::findParam(const char* internedName) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == internedName) return int(i);
    return -1;
}

const ShaderProperty* ShaderDecl::findProperty(std::string_view word, uint64_t mask) const
{
    for (const ShaderProperty& p : properties)
        if (p.name == word) return &p;
    // The mask has 64 bits, and shifting it by 64 or more would be undefined.
    const size_t bits = std::min<size_t>(parameters.size(), 64);
    for (size_t i = 0; i < bits; ++i) {
        if (!((mask >> i) & 1)) continue;
        for (const ShaderProperty& p : parameters[i].properties)
            if (p.name == word) return &p;
    }
    return nullptr;
}

// ------------------------------------------------------------------ cache

ShaderDeclCache& ShaderDeclCache::instance()
{
    static ShaderDeclCache cache;
    return cache;
}

ShaderDeclCache::~ShaderDeclCache() = default;

void ShaderDeclCache::setFolder(const std::string& folder)
{
    Ozra::ScopedLock lock(lock_);
    folder_ = folder;
}

std::string ShaderDeclCache::folder()
{
    Ozra::ScopedLock lock(lock_);
    return folder_;
}

void ShaderDeclCache::clear()
{
    Ozra::ScopedLock lock(lock_);
    declarations_.clear();
}

// Names differing only in case share one entry, but the file is opened with the caller's spelling.
// A failure is not remembered, so the next call tries again. The cache owns the result, which
// stays valid until clear().
ShaderDecl* ShaderDeclCache::get(const std::string& name)
{
    Ozra::ScopedLock lock(lock_);
    std::string key = name;
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = declarations_.find(key);
    if (it != declarations_.end()) return it->second.get();
    Ozra::DataFile file =
        Ozra::dataFiles().open(folder_ + "Materials/" + name, {Ozra::kFileSeekable | Ozra::kFileRead, {}});
    if (!file) return nullptr;
    auto decl = std::make_unique<ShaderDecl>();
    if (!decl->parse(*file.file)) return nullptr;
    decl->name = key;
    ShaderDecl* result = decl.get();
    declarations_[key] = std::move(decl);
    return result;
}

// Calls get() with lock_ already held, so the lock must allow the same thread to enter twice.
// Entries that fail to load are passed over.
void ShaderDeclCache::preloadAll()
{
    Ozra::ScopedLock lock(lock_);
    std::vector<Ozra::DirEntry> entries;
    Ozra::dataFiles().list(folder_ + "Materials/", entries);
    for (const Ozra::DirEntry& e : entries)
        if (!e.name.empty() && e.name[0] != '.') get(e.name);
}

}  // namespace Ozra_render
