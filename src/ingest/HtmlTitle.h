#pragma once
// The title of an HTML document as a browser finds it: the first title
// element of the document (in any letter case, with or without attributes,
// not an SVG title, not inside a template), its text decoded once. Parsed
// by the HTML5 parser of gumbo, over as little of the document as needed.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// What a parse of the start of a document found.
struct TitleParse {
    enum class Outcome {
        Found,        // a title element with its end tag: `text` is final
        Unclosed,     // a title element that runs to the end of the text given
        None,         // no title element in the text given
        TooCostly,    // the parser went past its time or memory budget
    };
    Outcome outcome = Outcome::None;
    std::string text;  // UTF-8, the title's text as written, before decoding
};

// Parses `utf8` (the start of a document, or all of it) and reports its
// first title element.
TitleParse ParseFirstTitle(std::string_view utf8);

// The parser went past its budget of time or memory on a page (a page of
// a hundred thousand nested tags would hold it for minutes).
class TitleTooCostly : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document read from its start, as far as the title search asks.
struct TitleSource {
    // The document's bytes so far, in which tags can be found byte by byte.
    std::function<std::string_view()> text;
    // Adds more of the document to `text`; false at its end.
    std::function<bool()> more;
    // The text handed to the parser for the bytes `from` to `to` of `text`
    // (a conversion to UTF-8 when the document is in another encoding);
    // `from` is 0 or the "<" of a tag.
    std::function<std::string_view(size_t from, size_t to)> utf8Of;
};
// The raw text (before decoding) of the document's title, parsing no more
// of the document than needed. The markup before the title is followed by
// the tokenizer's rules (TitleLocator), and the parser reads only the title
// element; where that cannot judge the markup, the parser reads the
// document up to the first "</title>" after the first "<title", and
// further only when that was no title. Nothing when the document has no
// title; throws TitleTooCostly.
std::optional<std::string> FindRawTitle(const TitleSource& source);
// The same, always by the parser from the document's start: what
// FindRawTitle must agree with.
std::optional<std::string> FindRawTitleByParsing(const TitleSource& source);

// The title's raw text decoded as a browser decodes it once: every named
// and numeric character reference becomes its character, a number that
// names no character U+FFFD, and text made by decoding is not decoded
// again. Fourteen named references keep the program's own choices:
// "&nbsp;" a blank, "&quot;" '"', "&apos;" "'", "&lt;" "<", "&middot;" "*",
// "&gt;" ">", "&amp;" "&", "&trade;" "(TM)", "&reg;" "(R)", "&copy;" "(C)",
// "&hellip;" "...", "&mdash;" "---", "&laquo;" and "&raquo;" '"'. UTF-8 in
// and out.
std::string DecodeTitleText(std::string_view raw);

}  // namespace tw
