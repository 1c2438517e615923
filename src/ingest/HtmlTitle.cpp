#include "ingest/HtmlTitle.h"

#include "ingest/CaseFreePattern.h"
#include "ingest/TitleLocator.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace tw {
namespace {

// The parser's memory: one growing run of blocks given back all at once.
// The parser never frees anything that matters before it ends, and freeing
// everything at once spares the walk over a deep tree.
//
// The HTML5 tree builder takes time that grows with the square of the
// nesting depth (each start tag looks through the open elements), so a page
// of a hundred thousand nested tags would hold the reader for minutes. The
// parser is therefore given a budget of processor time and memory; past it, the
// allocation jumps back out of the parser (a C library holding no other
// resources than this memory) and the page counts as having no title.
class ParserArena {
public:
    // The budget is processor time of this thread, so that a busy machine
    // does not cost a page its title: a second, and half a second more per
    // MiB of text (a plain page parses at several MiB a second).
    ParserArena(size_t inputSize)
        : budgetNs_(1'000'000'000LL + 500'000'000LL * static_cast<long long>(inputSize >> 20)),
          limit_(std::max<size_t>(64u << 20, inputSize * 48))
    {
    }
    ~ParserArena()
    {
        while (block_) {
            Block* previous = block_->previous;
            if (!previous && block_->size == kBlockSize && !keptBlock.block)
                keptBlock.block = block_;
            else
                std::free(block_);
            block_ = previous;
        }
    }
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;

    std::jmp_buf escape;

    static void* allocate(void* userdata, size_t size) { return static_cast<ParserArena*>(userdata)->take(size); }
    static void release(void*, void*) {}

private:
    struct Block {
        Block* previous;
        size_t size;
        size_t used;
        alignas(16) unsigned char data[1];
    };

    void* take(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if ((++calls_ & 255) == 0 && overBudget())
            std::longjmp(escape, 1);
        if (!block_ || block_->size - block_->used < size) {
            size_t blockSize = std::max(size, kBlockSize);
            total_ += blockSize;
            Block* block = nullptr;
            if (!block_ && blockSize == kBlockSize && keptBlock.block)
                block = std::exchange(keptBlock.block, nullptr);
            else if (total_ <= limit_)
                block = static_cast<Block*>(std::malloc(sizeof(Block) + blockSize));
            if (!block)
                std::longjmp(escape, 1);
            *block = Block{block_, blockSize, 0, {}};
            block_ = block;
        }
        void* at = block_->data + block_->used;
        block_->used += size;
        return at;
    }

    // The clock starts at the first check: a small parse never reads it.
    bool overBudget()
    {
        long long now = threadCpuNs();
        if (startNs_ < 0)
            startNs_ = now;
        return now - startNs_ > budgetNs_;
    }

    static long long threadCpuNs()
    {
        struct timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    }

    // A thread keeps the first block of its last parse for the next one, so
    // that each page's parse does not map and unmap fresh memory.
    struct KeptBlock {
        Block* block = nullptr;
        ~KeptBlock() { std::free(block); }
    };
    static constexpr size_t kBlockSize = 256u << 10;
    static thread_local KeptBlock keptBlock;

    long long budgetNs_;
    long long startNs_ = -1;
    size_t limit_;
    size_t total_ = 0;
    unsigned calls_ = 0;
    Block* block_ = nullptr;
};

thread_local ParserArena::KeptBlock ParserArena::keptBlock;

// The parse itself, alone in its frame: nothing here needs unwinding when
// the arena jumps back.
GumboOutput* parseInArena(ParserArena& arena, std::string_view utf8)
{
    if (setjmp(arena.escape) != 0)
        return nullptr;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::release;
    options.userdata = &arena;
    options.max_errors = 0;
    return gumbo_parse_with_options(&options, utf8.data(), utf8.size());
}

// The first title of the document in tree order: HTML titles only, and
// nothing inside a template (whose content is no part of the document).
const GumboNode* firstTitle(const GumboNode* root)
{
    std::vector<const GumboNode*> pending = {root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_TITLE &&
            node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
            return node;
        for (unsigned i = children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return nullptr;
}

struct ParsedTitle {
    TitleParse::Outcome outcome = TitleParse::Outcome::None;
    std::string raw;      // as written
    std::string decoded;  // as the parser decoded it
};

ParsedTitle parseTitle(std::string_view utf8)
{
    ParserArena arena(utf8.size());
    GumboOutput* output = parseInArena(arena, utf8);
    if (!output)
        return {TitleParse::Outcome::TooCostly, {}, {}};
    const GumboNode* title = firstTitle(output->document);
    if (!title)
        return {};
    const GumboElement& element = title->v.element;
    ParsedTitle parsed;
    const char* textStart = element.original_tag.data + element.original_tag.length;
    const char* textEnd = utf8.data() + utf8.size();
    if (element.original_end_tag.length > 0) {
        parsed.outcome = TitleParse::Outcome::Found;
        textEnd = element.original_end_tag.data;
    } else {
        parsed.outcome = TitleParse::Outcome::Unclosed;
    }
    if (element.original_tag.length > 0 && textStart <= textEnd)
        parsed.raw.assign(textStart, textEnd);
    for (unsigned i = 0; i < element.children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            parsed.decoded += child->v.text.text;
    }
    return parsed;
}

// Decoded by the parser as the text of a title element.
std::string decodeAsTitleText(std::string_view raw)
{
    if (raw.find_first_of(std::string_view("&\r\0", 3)) == std::string_view::npos)
        return std::string(raw);
    std::string document = "<title>";
    document.append(raw);
    document += "</title>";
    return parseTitle(document).decoded;
}

struct OwnChoice {
    std::string_view reference;
    std::string_view text;
};

// Named references whose text this program has always chosen itself.
constexpr std::array<OwnChoice, 14> kOwnChoices = {{
    {"&nbsp;", " "},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&lt;", "<"},
    {"&middot;", "*"},
    {"&gt;", ">"},
    {"&amp;", "&"},
    {"&trade;", "(TM)"},
    {"&reg;", "(R)"},
    {"&copy;", "(C)"},
    {"&hellip;", "..."},
    {"&mdash;", "---"},
    {"&laquo;", "\""},
    {"&raquo;", "\""},
}};

const OwnChoice* ownChoiceAt(std::string_view text, size_t at)
{
    for (const OwnChoice& choice : kOwnChoices)
        if (text.substr(at, choice.reference.size()) == choice.reference)
            return &choice;
    return nullptr;
}

// Everything the parser may ask for at once.
class GrowingText {
public:
    explicit GrowingText(const TitleSource& source) : source_(source) {}

    std::string_view text() const { return source_.text(); }
    bool ended() const { return ended_; }

    // Makes the text at least `length` long, if the document is.
    void reach(size_t length)
    {
        while (!ended_ && text().size() < length)
            ended_ = !source_.more();
    }

    void readToEnd() { reach(static_cast<size_t>(-1)); }

    // Adds more of the document; false when it had ended.
    bool grow()
    {
        if (ended_)
            return false;
        ended_ = !source_.more();
        return true;
    }

    std::optional<size_t> find(const CaseFreePattern& pattern, size_t from)
    {
        for (;;) {
            std::string_view all = text();
            if (from < all.size()) {
                long long hit = pattern.findIn(all.data() + from, all.size() - from);
                if (hit >= 0)
                    return from + static_cast<size_t>(hit);
                // Where a match across the end of this text could start.
                from = std::max(from, all.size() - std::min(all.size(), pattern.size() - 1));
            }
            if (ended_)
                return std::nullopt;
            ended_ = !source_.more();
        }
    }

    // Just past the next '>' from `from`; nothing when there is none.
    std::optional<size_t> tagEnd(size_t from)
    {
        for (;;) {
            std::string_view all = text();
            if (from < all.size()) {
                size_t close = all.find('>', from);
                if (close != std::string_view::npos)
                    return close + 1;
                from = all.size();
            }
            if (ended_)
                return std::nullopt;
            ended_ = !source_.more();
        }
    }

private:
    const TitleSource& source_;
    bool ended_ = false;
};

}  // namespace

TitleParse ParseFirstTitle(std::string_view utf8)
{
    ParsedTitle parsed = parseTitle(utf8);
    return {parsed.outcome, std::move(parsed.raw)};
}

namespace {

const CaseFreePattern& openTag()
{
    static const CaseFreePattern pattern("<title");
    return pattern;
}

const CaseFreePattern& closeTag()
{
    static const CaseFreePattern pattern("</title");
    return pattern;
}

// Where the title's text may end: just past the first "</title...>" at or
// after `closeFrom`, or the end of the document.
size_t titleCut(GrowingText& document, size_t closeFrom, std::optional<size_t>& close)
{
    close = document.find(closeTag(), closeFrom);
    std::optional<size_t> cut = close ? document.tagEnd(*close + 7) : std::nullopt;
    if (!cut) {
        document.readToEnd();
        cut = document.text().size();
    }
    return *cut;
}

// Whether the parse given the bytes up to `cut` saw the whole document.
bool wholeDocumentBy(GrowingText& document, size_t cut)
{
    if (cut >= document.text().size())
        document.reach(cut + 1);
    return document.ended() && cut >= document.text().size();
}

[[noreturn]] void tooCostly(size_t parsed)
{
    throw TitleTooCostly("the page is too costly to parse for its title (" + std::to_string(parsed) +
                         " bytes before the title's end)");
}

// The first place where a title's text could end: not inside its own start
// tag (whose attributes may hold "</title>").
size_t afterStartTag(GrowingText& document, size_t open)
{
    for (;;) {
        if (std::optional<size_t> end = TagEnd(document.text(), open))
            return *end;
        if (!document.grow())
            return open + 6;
    }
}

bool endsTagName(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// The text of a title element given alone (from the "<" of its start tag)
// where its markup settles it as the parser would: from the end of the start
// tag to the first "</title" whose name ends there and whose tag is closed.
// Nothing where only the parser can tell.
std::optional<std::string> plainElementText(std::string_view element)
{
    std::optional<size_t> textStart = TagEnd(element, 0);
    if (!textStart)
        return std::nullopt;
    long long hit = closeTag().findIn(element.data() + *textStart, element.size() - *textStart);
    if (hit < 0)
        return std::nullopt;
    size_t close = *textStart + static_cast<size_t>(hit);
    size_t afterName = close + closeTag().size();
    if (afterName >= element.size() || !endsTagName(element[afterName]) || !TagEnd(element, close + 1))
        return std::nullopt;
    return std::string(element.substr(*textStart, close - *textStart));
}

// The title element that starts at `open`, in the document's own markup:
// its text as it stands where its end tag plainly ends it, else the parser
// reads that element alone, to its end tag.
std::optional<std::string> titleElementAt(GrowingText& document, const TitleSource& source, size_t open)
{
    size_t closeFrom = afterStartTag(document, open);
    for (;;) {
        std::optional<size_t> close;
        size_t cut = titleCut(document, closeFrom, close);
        bool wholeDocument = wholeDocumentBy(document, cut);
        std::string_view element = source.utf8Of(open, cut);
        if (std::optional<std::string> text = plainElementText(element))
            return text;
        TitleParse result = ParseFirstTitle(element);
        if (result.outcome == TitleParse::Outcome::TooCostly)
            tooCostly(cut - open);
        if (result.outcome == TitleParse::Outcome::Found || wholeDocument)
            return result.outcome == TitleParse::Outcome::None ? std::nullopt : std::optional(result.text);
        // "</title" without its ">" or inside a longer tag name: the title
        // goes on, to the next end tag or to the end.
        closeFrom = close ? *close + 1 : document.text().size();
    }
}

// Only where the bytes hold "<title" can a title begin; the parser decides
// whether it is one (not inside a comment, a script, an attribute, an SVG
// image), reading the document from its start up to the first
// "</title...>" after it.
std::optional<std::string> parsePrefixes(GrowingText& document, const TitleSource& source)
{
    size_t openFrom = 0;
    size_t closeFrom = 0;
    size_t parsed = 0;
    for (;;) {
        std::optional<size_t> open = document.find(openTag(), openFrom);
        if (!open)
            return std::nullopt;
        std::optional<size_t> close;
        size_t cut = titleCut(document, std::max(afterStartTag(document, *open), closeFrom), close);
        // Each new attempt parses at least twice as much as the last, so
        // that all attempts together cost no more than two parses of the
        // longest.
        if (cut < 2 * parsed) {
            document.reach(2 * parsed);
            cut = std::min(2 * parsed, document.text().size());
        }
        parsed = cut;
        bool wholeDocument = wholeDocumentBy(document, parsed);

        TitleParse result = ParseFirstTitle(source.utf8Of(0, parsed));
        switch (result.outcome) {
        case TitleParse::Outcome::Found:
            return result.text;
        case TitleParse::Outcome::TooCostly:
            tooCostly(parsed);
        case TitleParse::Outcome::Unclosed:
            if (wholeDocument)
                return result.text;
            closeFrom = close ? *close + 1 : document.text().size();
            break;
        case TitleParse::Outcome::None:
            if (wholeDocument)
                return std::nullopt;
            openFrom = *open + 1;
            break;
        }
    }
}

}  // namespace

std::optional<std::string> FindRawTitleByParsing(const TitleSource& source)
{
    GrowingText document(source);
    return parsePrefixes(document, source);
}

std::optional<std::string> FindRawTitle(const TitleSource& source)
{
    GrowingText document(source);
    // A page without "<title" anywhere is settled without parsing.
    if (!document.find(openTag(), 0))
        return std::nullopt;
    TitleLocator locator;
    for (;;) {
        TitleLocation found = locator.advance(document.text(), document.ended());
        switch (found.kind) {
        case TitleLocation::Kind::NeedMore:
            // Twice the text each time: the locator starts again at the
            // construct it was in, which may be long.
            document.reach(2 * document.text().size() + 1);
            break;
        case TitleLocation::Kind::NoTitle:
            return std::nullopt;
        case TitleLocation::Kind::Title:
            return titleElementAt(document, source, found.position);
        case TitleLocation::Kind::Unsure:
            return parsePrefixes(document, source);
        }
    }
}

// The length of a control character at `at` (C0 other than white space,
// DEL, or C1 in UTF-8), or 0. The parser would make it U+FFFD; a browser
// keeps it in the title.
size_t controlAt(std::string_view text, size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if ((byte > 0 && byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r') || byte == 0x7F)
        return 1;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F)
        return 2;
    return 0;
}

std::string DecodeTitleText(std::string_view raw)
{
    std::string decoded;
    size_t runStart = 0;
    for (size_t at = 0; at < raw.size(); ++at) {
        const OwnChoice* choice = raw[at] == '&' ? ownChoiceAt(raw, at) : nullptr;
        size_t control = choice ? 0 : controlAt(raw, at);
        if (!choice && !control)
            continue;
        decoded += decodeAsTitleText(raw.substr(runStart, at - runStart));
        std::string_view kept = choice ? choice->text : raw.substr(at, control);
        decoded += kept;
        runStart = at + (choice ? choice->reference.size() : control);
        at = runStart - 1;
    }
    decoded += decodeAsTitleText(raw.substr(runStart));
    return decoded;
}

}  // namespace tw
