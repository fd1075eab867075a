/*
 * Turns marked-up text into groups of tokens in one walk from left to right, each group carrying
 * the style in force when it was made. Plain characters collect in a run, a complete tag turns the
 * run into a token, and style and key tags also end the group. A key tag parses its translation
 * recursively into the same output list, so the pieces stay in reading order. Style pointers are
 * borrowed from the manager.
 */
#include "game/menu/text/rich_text.h"

#include <cstdio>
#include <string_view>

#include "game/menu/text/localisation_manager.h"
#include "game/menu/values/menu_utils.h"

namespace {

bool startsAt(const std::u16string& text, size_t at, std::u16string_view word)
{
    // The length test comes first because string_view::substr throws when its start lies past the
    // end.
    return at <= text.size() && std::u16string_view(text).substr(at).starts_with(word);
}

std::string narrowPart(const std::u16string& text, size_t from, size_t to)
{
    return menuWideToNarrow(text.substr(from, to - from));
}

// One pass over a text; key tags parse their translation into the same output.
class RichTextParser {
public:
    RichTextParser(LocalisationManager& manager, std::vector<RichTextGroup>& out)
        : manager_(manager), out_(out), first_(out.size())
    {
    }

    void parse(const std::u16string& text, const TextStyle* base, int depth)
    {
        std::vector<const TextStyle*> styles{base};
        RichTextGroup group{{}, base};
        std::u16string run;
        const auto flush = [&] {
            if (run.empty()) return;
            group.tokens.push_back({RichTextToken::kText, run, {}});
            run.clear();
        };
        const auto close = [&] {
            out_.push_back(group);
            group.tokens.clear();
        };
        const size_t n = text.size();
        size_t g = 0;
        while (g < n) {
            if (text[g] != u'<') {
                run += text[g++];
                continue;
            }
            if (startsAt(text, g + 1, u"image=")) {
                const size_t t = text.find(u'>', g + 7);
                if (t == std::u16string::npos) {
                    // An unclosed tag loses only its "<": "<image=pad" reads on as the plain text
                    // "image=pad".
                    ++g;
                    continue;
                }
                flush();
                group.tokens.push_back({RichTextToken::kImage, {}, narrowPart(text, g + 7, t)});
                g = t + 1;
            } else if (startsAt(text, g + 1, u"n>") || startsAt(text, g + 1, u"t>")) {
                flush();
                group.tokens.push_back({text[g + 1] == u'n' ? RichTextToken::kLineBreak : RichTextToken::kHardSpace, {}, {}});
                g += 3;
            } else if (startsAt(text, g + 1, u"style=")) {
                const size_t t = text.find(u'>', g + 7);
                if (t == std::u16string::npos) {
                    ++g;
                    continue;
                }
                flush();
                if (!group.tokens.empty()) close();
                if (const TextStyle* style = manager_.getStyle(narrowPart(text, g + 7, t))) {
                    styles.push_back(style);
                    group.style = style;
                }
                g = t + 1;
            } else if (startsAt(text, g + 1, u"/style>")) {
                flush();
                close();
                // More closing tags than opened styles keep the base style.
                if (styles.size() > 1) styles.pop_back();
                group.style = styles.back();
                g += 8;
            } else if (startsAt(text, g + 1, u"key=")) {
                flush();
                // The text so far must be in the output before the translation is parsed: "Press
                // <key=OK> now", with OK reading "A", gives the groups "Press ", "A" and " now". A
                // key tag at the start of a text emits an empty group, so readers of the list must
                // accept groups without tokens.
                close();
                const size_t t = text.find(u'>', g + 4);
                if (t == std::u16string::npos) {
                    ++g;
                    continue;
                }
                // The outermost text has depth 0, so keys expand at depths 0 to 7 and a key tag
                // met at depth 8 adds no text.
                if (depth < kMaxRichTextKeyDepth) {
                    const std::string key = narrowPart(text, g + 5, t);
                    // Tested before an expansion, not while groups are added: texts already under
                    // way still append theirs, so the total can end above kMaxRichTextGroups.
                    // first_ leaves out the groups the caller's list already held.
                    if (out_.size() - first_ < size_t(kMaxRichTextGroups)) {
                        // The nested call starts its own style stack from the current style, so
                        // unbalanced style tags in a translation do not change the style of this
                        // text.
                        parse(manager_.getText(key), styles.back(), depth + 1);
                    } else if (!cut_) {
                        cut_ = true;
                        std::fprintf(stderr,
                                     "Rich text: <key=%s> expands past %d groups (keys naming themselves?); the "
                                     "keys after it are left out\n",
                                     key.c_str(), kMaxRichTextGroups);
                    }
                }
                g = t + 1;
            } else {
                ++g;  // a "<" that starts no tag is dropped
            }
        }
        flush();
        if (!group.tokens.empty()) close();
    }

private:
    LocalisationManager& manager_;
    std::vector<RichTextGroup>& out_;
    size_t first_;      // groups out held before this text
    bool cut_ = false;  // the group bound was reached and said
};

}  // namespace

void LocalisationManager::parseRichText(const std::u16string& text, std::vector<RichTextGroup>& out,
                                        const TextStyle* base)
{
    RichTextParser(*this, out).parse(text, base ? base : defaultStyle_.get(), 0);
}
