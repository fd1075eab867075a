// Shader declarations: the comment block at the top of a material shader that
// lists the parameters a material may set, their defaults and the material
// properties they switch on; the line tokenizer that reads it; and the
// process-wide cache that loads each declaration once by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {
class IFile;
}

namespace Ozra_render {

// Reads a text line by line into tokens: words, quoted texts and the
// separators ; : , = ( ) { }, with '#' starting a comment.
class LineTokenizer {
public:
    static constexpr int kMaxTokens = 100;
    static constexpr size_t kMaxTokenLength = 299;

    // Reads the whole file (its size, then one read); returns the text.
    const char* loadFile(Ozra::IFile& file);
    const char* loadText(const char* text);
    // Reads the next line's tokens (at most 100); 0 when the text is exhausted.
    int readLine();
    // Token i of the current line; empty when i is not below the count.
    const std::string& token(int i) const;
    bool tokenIs(int i, std::string_view word) const { return token(i) == word; }
    void skip(int n) { position_ += n; }
    void skipLineEnd();
    int tokenCount() const { return count_; }
    int32_t position() const { return position_; }
    void setPosition(int32_t position) { position_ = position; }
    const std::vector<char>& text() const { return text_; }

private:
    void reset();
    bool nextToken(bool sameLine);
    char at(int32_t i) const { return i >= 0 && size_t(i) < text_.size() ? text_[size_t(i)] : '\0'; }

    std::vector<char> text_;  // the text and a terminating zero
    int32_t position_ = 0;
    std::vector<std::string> tokens_ = std::vector<std::string>(kMaxTokens);
    int count_ = 0;
};

struct ShaderProperty {
    std::string name;
    float value;
};

struct ShaderDeclParam {
    static constexpr uint32_t kTemplate = 1;    // optional parameter
    static constexpr uint32_t kGammaCoded = 2;  // the texture holds gamma-coded colour
    int32_t type;       // 1 float4, 2 texture
    const char* name;   // interned: compared by address
    uint32_t flags = 0;
    std::vector<ShaderProperty> properties;  // apply when a material sets the parameter
};

// How a material editor shows a parameter; the source of float4 defaults.
struct ShaderDeclEditorField {
    std::string name;
    std::string typeLabel = "xyzw";
    std::string axisLabels[4] = {"x", "y", "z", "w"};
    float ranges[4][2] = {{-1000, 1000}, {-1000, 1000}, {-1000, 1000}, {-1000, 1000}};
    float defaultValue[4] = {0, 0, 0, 0};
};

class ShaderDecl {
public:
    // Fills the record from an open file; false when the declaration is invalid.
    bool parse(Ozra::IFile& file);
    // The same from a text (the name is given).
    bool parseText(const std::string& name, const char* text);
    // Index of the parameter with this interned name, or -1.
    int findParam(const char* internedName) const;
    // The first property named word: the declaration's own, then those of the
    // parameters whose bit is set in mask (parameters past 63 have no bit).
    const ShaderProperty* findProperty(std::string_view word, uint64_t mask) const;

    std::string name;
    std::vector<ShaderDeclParam> parameters;
    std::vector<ShaderDeclEditorField> editorFields;
    std::vector<ShaderProperty> properties;

private:
    bool parseTokens(LineTokenizer& t);
};

class ShaderDeclCache {
public:
    static ShaderDeclCache& instance();
    ~ShaderDeclCache();

    // The cached declaration of a shader, loaded on first use; null when it cannot be loaded.
    ShaderDecl* get(const std::string& name);
    // Loads every declaration of the folder's "Materials/".
    void preloadAll();
    void setFolder(const std::string& folder);
    std::string folder();
    // Tests: forgets every declaration.
    void clear();

private:
    Ozra::CriticalSection lock_;  // the cache lock: guards everything below
    std::string folder_;
    std::map<std::string, std::unique_ptr<ShaderDecl>> declarations_;
};

}  // namespace Ozra_render
