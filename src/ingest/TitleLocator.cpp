#include "ingest/TitleLocator.h"

#include "ingest/AsciiText.h"

#include <algorithm>
#include <array>
#include <string>

namespace tw {
namespace {

constexpr size_t npos = std::string_view::npos;

using ascii::isSpace;
using ascii::startsWithNoCase;
constexpr auto isAsciiLetter = ascii::isLetter;
constexpr auto asciiLower = ascii::lower;

// The position of "</name" followed by white space, "/" or ">" (the end tag
// that closes raw text), or npos; `incomplete` when the text ends before
// that can be told.
size_t findEndTag(std::string_view text, size_t from, std::string_view name, bool& incomplete)
{
    incomplete = false;
    for (size_t at = text.find("</", from); at != npos; at = text.find("</", at + 1)) {
        if (text.size() - at < name.size() + 3) {
            incomplete = true;
            return npos;
        }
        char after = text[at + 2 + name.size()];
        if (startsWithNoCase(text, at + 2, name) && (isSpace(after) || after == '/' || after == '>'))
            return at;
    }
    // A "</" split by the end of the text is found on the next call.
    incomplete = true;
    return npos;
}

enum class Content { Ordinary, RawText, Script, Title, GiveUp };

// What a start tag makes of the text that follows it. Raw text ends only at
// its own end tag; the others change the tree in ways only the parser
// follows (foreign content, template contents, select lists, framesets) or
// end the markup altogether (plaintext).
Content contentOf(std::string_view lowerName)
{
    static constexpr std::array<std::string_view, 6> rawText = {"style", "xmp", "iframe", "noembed", "noframes",
                                                                "textarea"};
    static constexpr std::array<std::string_view, 7> giveUp = {"svg",      "math",     "template", "select",
                                                               "frameset", "noscript", "plaintext"};
    if (lowerName == "title")
        return Content::Title;
    if (lowerName == "script")
        return Content::Script;
    if (std::find(rawText.begin(), rawText.end(), lowerName) != rawText.end())
        return Content::RawText;
    if (std::find(giveUp.begin(), giveUp.end(), lowerName) != giveUp.end())
        return Content::GiveUp;
    return Content::Ordinary;
}

// A tag name as far as it is compared (longer names are all ordinary).
std::string lowerTagName(std::string_view text, size_t nameStart)
{
    std::string name;
    for (size_t at = nameStart; at < text.size() && name.size() <= 10; ++at) {
        char c = text[at];
        if (isSpace(c) || c == '/' || c == '>')
            break;
        name += asciiLower(c);
    }
    return name;
}

struct Step {
    enum class Kind { Next, Stop } kind = Kind::Next;
    size_t next = 0;           // where to go on (Next)
    TitleLocation location{};  // the answer (Stop)
};

Step next(size_t at) { return {Step::Kind::Next, at, {}}; }
Step stop(TitleLocation::Kind kind, size_t at = 0) { return {Step::Kind::Stop, 0, {kind, at}}; }

// The end of something that runs to `end` (npos: to the end of the text):
// past its last byte, or, when the text ends first, the whole rest of the
// document (it has no title) or more text needed.
Step after(size_t end, size_t length, bool ended)
{
    if (end != npos)
        return next(end + length);
    return stop(ended ? TitleLocation::Kind::NoTitle : TitleLocation::Kind::NeedMore);
}

// "<!--": a comment ends at the first "-->" or "--!>", or at once as
// "<!-->" or "<!--->".
Step comment(std::string_view text, size_t lt, bool ended)
{
    size_t body = lt + 4;
    if (text.size() < body + 2 && !ended)
        return stop(TitleLocation::Kind::NeedMore);
    if (text.substr(body, 1) == ">")
        return next(body + 1);
    if (text.substr(body, 2) == "->")
        return next(body + 2);
    size_t close = text.find("-->", body);
    size_t bang = text.find("--!>", body);
    if (bang < close)
        return next(bang + 4);
    return after(close, 3, ended);
}

// The text of a raw-text element up to its end tag, which is then read as
// a tag of its own.
Step rawText(std::string_view text, size_t from, std::string_view name, bool ended)
{
    bool incomplete = false;
    size_t end = findEndTag(text, from, name, incomplete);
    if (end != npos)
        return next(end);
    return stop(ended ? TitleLocation::Kind::NoTitle : TitleLocation::Kind::NeedMore);
}

// A script's text ends at "</script" unless it holds "<!--", after which
// the tokenizer's escaped states decide.
Step script(std::string_view text, size_t from, bool ended)
{
    Step end = rawText(text, from, "script", ended);
    size_t stopAt = end.kind == Step::Kind::Next ? end.next : text.size();
    if (text.substr(from, stopAt - from).find("<!--") != npos)
        return stop(TitleLocation::Kind::Unsure);
    return end;
}

Step startTag(std::string_view text, size_t lt, bool ended)
{
    std::optional<size_t> tagEnd = TagEnd(text, lt);
    if (!tagEnd)
        return stop(ended ? TitleLocation::Kind::NoTitle : TitleLocation::Kind::NeedMore);
    std::string name = lowerTagName(text, lt + 1);
    switch (contentOf(name)) {
    case Content::Title:
        return stop(TitleLocation::Kind::Title, lt);
    case Content::Script:
        return script(text, *tagEnd, ended);
    case Content::RawText:
        return rawText(text, *tagEnd, name, ended);
    case Content::GiveUp:
        return stop(TitleLocation::Kind::Unsure);
    case Content::Ordinary:
        break;
    }
    return next(*tagEnd);
}

// One construct that begins with "<" at `lt`.
Step markup(std::string_view text, size_t lt, bool ended)
{
    if (lt + 2 >= text.size() && !ended)
        return stop(TitleLocation::Kind::NeedMore);
    char c = lt + 1 < text.size() ? text[lt + 1] : '\0';
    if (c == '!') {
        if (text.size() < lt + 4 && !ended)
            return stop(TitleLocation::Kind::NeedMore);
        if (text.substr(lt + 2, 2) == "--")
            return comment(text, lt, ended);
        // A doctype, or a bogus comment: to the first ">".
        return after(text.find('>', lt + 2), 1, ended);
    }
    if (c == '?')
        return after(text.find('>', lt + 2), 1, ended);
    if (c == '/') {
        char d = lt + 2 < text.size() ? text[lt + 2] : '\0';
        if (d == '>')
            return next(lt + 3);
        if (!isAsciiLetter(d))
            return after(text.find('>', lt + 2), 1, ended);
        std::optional<size_t> tagEnd = TagEnd(text, lt + 1);
        return tagEnd ? next(*tagEnd) : after(npos, 0, ended);
    }
    if (isAsciiLetter(c))
        return startTag(text, lt, ended);
    return next(lt + 1);  // a "<" of the text
}

}  // namespace

std::optional<size_t> TagEnd(std::string_view text, size_t tagStart)
{
    enum class State { Name, BeforeAttribute, Attribute, AfterAttribute, BeforeValue, Double, Single, Unquoted,
                       AfterQuoted, SelfClosing };
    State state = State::Name;
    for (size_t at = tagStart + 1; at < text.size(); ++at) {
        char c = text[at];
        bool space = isSpace(c);
        switch (state) {
        case State::Name:
        case State::Attribute:
            if (space)
                state = state == State::Name ? State::BeforeAttribute : State::AfterAttribute;
            else if (c == '/')
                state = State::SelfClosing;
            else if (c == '>')
                return at + 1;
            else if (c == '=' && state == State::Attribute)
                state = State::BeforeValue;
            break;
        case State::BeforeAttribute:
        case State::AfterAttribute:
        case State::SelfClosing:
            if (c == '>')
                return at + 1;
            if (c == '/')
                state = State::SelfClosing;
            else if (c == '=' && state == State::AfterAttribute)
                state = State::BeforeValue;
            else if (!space)
                state = State::Attribute;
            else if (state == State::SelfClosing)
                state = State::BeforeAttribute;
            break;
        case State::BeforeValue:
            if (c == '>')
                return at + 1;
            if (c == '"')
                state = State::Double;
            else if (c == '\'')
                state = State::Single;
            else if (!space)
                state = State::Unquoted;
            break;
        case State::Double:
        case State::Single:
            if (c == (state == State::Double ? '"' : '\''))
                state = State::AfterQuoted;
            break;
        case State::Unquoted:
            if (c == '>')
                return at + 1;
            if (space)
                state = State::BeforeAttribute;
            break;
        case State::AfterQuoted:
            if (c == '>')
                return at + 1;
            state = c == '/' ? State::SelfClosing : space ? State::BeforeAttribute : State::Attribute;
            break;
        }
    }
    return std::nullopt;
}

TitleLocation TitleLocator::advance(std::string_view text, bool ended)
{
    for (;;) {
        size_t lt = text.find('<', position_);
        if (lt == npos) {
            position_ = text.size();
            return {ended ? TitleLocation::Kind::NoTitle : TitleLocation::Kind::NeedMore, 0};
        }
        position_ = lt;
        Step step = markup(text, lt, ended);
        if (step.kind == Step::Kind::Stop)
            return step.location;
        position_ = step.next;
    }
}

}  // namespace tw
