// Marked-up menu texts split into groups of tokens, each group drawn in one text
// style. Tags: <image=NAME>, <n> (line break), <t> (hard space), <style=NAME> ...
// </style>, and <key=KEY> (the current language's text of KEY, marked up in turn).
#pragma once

#include <string>
#include <vector>

class TextStyle;

struct RichTextToken {
    enum Kind { kText = 0, kImage = 1, kLineBreak = 2, kHardSpace = 3 };
    int kind = kText;
    std::u16string text;  // the characters of a text run
    std::string name;     // the image of an image token
};

struct RichTextGroup {
    std::vector<RichTextToken> tokens;
    const TextStyle* style = nullptr;  // owned by the localisation manager
};

// Key tags nested deeper than this insert nothing (a text that reaches its own key would
// otherwise never end).
constexpr int kMaxRichTextKeyDepth = 8;
// Groups one text may expand to through its key tags: a translation naming a key several
// times would otherwise multiply at every level. Past it no further key is expanded.
constexpr int kMaxRichTextGroups = 4096;
