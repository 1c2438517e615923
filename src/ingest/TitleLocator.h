#pragma once
// Finding where a document's title element starts without building its
// tree: the HTML5 tokenizer followed over the markup before the title
// (tags with their quoted attributes, comments, doctypes, raw text and
// script elements), so that the text of a long body is looked at byte by
// byte but never parsed. Whatever it does not follow exactly (SVG and
// MathML, templates, select lists, framesets, plaintext, noscript, scripts
// holding "<!--") makes it give up; the caller then parses the whole
// prefix instead.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tw {

struct TitleLocation {
    enum class Kind {
        Title,     // a title start tag in the document's own markup at `position`
        NoTitle,   // the whole document was followed and holds none
        Unsure,    // markup that only the parser can judge
        NeedMore,  // the text given ends inside what is being followed
    };
    Kind kind = Kind::NeedMore;
    size_t position = 0;
};

class TitleLocator {
public:
    // Follows `text` (the document so far, which only grows between calls)
    // from where the last call stopped; `ended` when it is the whole
    // document.
    TitleLocation advance(std::string_view text, bool ended);

private:
    size_t position_ = 0;
};

// Just past the '>' that ends the tag starting at `tagStart` (a "<" and its
// name), with the tokenizer's rules for quoted attribute values; nothing
// when `text` ends first.
std::optional<size_t> TagEnd(std::string_view text, size_t tagStart);

}  // namespace tw
