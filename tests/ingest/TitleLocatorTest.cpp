// The title found by following the markup (FindRawTitle) must be the one
// the HTML5 parser finds reading the document from its start
// (FindRawTitleByParsing), whatever comes before it.
#include "ingest/HtmlTitle.h"
#include "ingest/TitleLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A document handed out `step` bytes at a time, as a page is read.
class StepSource {
public:
    // Owns its copy of the document, and shown_ starts at 0, so nothing is visible until the
    // reader first asks for more.
    StepSource(std::string document, size_t step) : document_(std::move(document)), step_(step) {}

    // The three callables capture this, so the StepSource must outlive every use of the returned
    // source; located and parsed keep it on the stack for just one call. In order they give the
    // visible prefix, grow it by one step, and cut a slice of the document.
    tw::TitleSource source()
    {
        return {[this] { return std::string_view(document_).substr(0, shown_); },
                [this] {
                    // Once the whole document is visible, answering false tells the reader that no
                    // more input will come.
                    if (shown_ >= document_.size())
                        return false;
                    // Clamped so shown_ never passes the end: a 10-byte document read 3 at a time
                    // shows 3, 6, 9 and then 10 bytes, and the next call returns false.
                    shown_ = std::min(document_.size(), shown_ + step_);
                    return true;
                },
                [this](size_t from, size_t to) { return std::string_view(document_).substr(0, to).substr(from); }};
    }

private:
    std::string document_;
    size_t step_;
    size_t shown_ = 0;
};

std::optional<std::string> located(const std::string& document, size_t step)
{
    StepSource source(document, step);
    return tw::FindRawTitle(source.source());
}

std::optional<std::string> parsed(const std::string& document)
{
    // A step of size+1 makes the first grow show the whole document, and it is never 0, which
    // would never grow, even for an empty document; this parse is the reference that every read
    // order must match.
    StepSource source(document, document.size() + 1);
    return tw::FindRawTitleByParsing(source.source());
}

// Quoting keeps a found empty title ("\"\"") apart from no title, and gives failure messages
// readable text.
std::string shown(const std::optional<std::string>& title) { return title ? "\"" + *title + "\"" : "none"; }

void expectAgreement(const std::string& document)
{
    std::string expected = shown(parsed(document));
    // With 3 bytes per read almost every tag is split across reads, with 64 only some are, and
    // with size+1 everything arrives at once.
    for (size_t step : {size_t(3), size_t(64), document.size() + 1})
        EXPECT_EQ(shown(located(document, step)), expected) << "read " << step << " bytes at a time: " << document;
}

}  // namespace

TEST(TitleLocatorTest, AgreesWithTheParserOnWhatComesBeforeTheTitle)
{
    struct Case {
        const char* document;
        const char* title;  // nullptr: none
    };
    const Case cases[] = {
        {"<html><head><TITLE lang=ru>A</TITLE>", "A"},
        {"<!-- <title>No</title> --><title>Yes</title>", "Yes"},
        {"<!--><title>Yes</title>", "Yes"},
        {"<!---><title>Yes</title>", "Yes"},
        {"<!-- a --!><title>Yes</title>", "Yes"},
        {"<!-- a --!-><title>No</title>", nullptr},
        {"<!-- a -- b ---><title>Yes</title>", "Yes"},
        {"<!-- never closed <title>No</title>", nullptr},
        {"<!DOCTYPE html PUBLIC \"a>b\"><title>Yes</title>", "Yes"},
        {"<?xml version=\"1.0\"?><title>Yes</title>", "Yes"},
        {"<![CDATA[ x ]]><title>Yes</title>", "Yes"},
        {"</ <title>No</title>x", nullptr},
        {"</1 <title>No</title>><title>Yes</title>", "Yes"},
        {"</><title>Yes</title>", "Yes"},
        {"<a title=\"<title>No</title>\"><title>Yes</title>", "Yes"},
        {"<a title='x\"y>'><title>Yes</title>", "Yes"},
        {"<a b=c>d <title>Yes</title>", "Yes"},
        {"<a b = \"<title>\" / ><title>Yes</title>", "Yes"},
        {"<a \"b\"=\"<title>\"><title>Yes</title>", "Yes"},
        {"</p class=\"<title>\"><title>Yes</title>", "Yes"},
        {"<script>var t = '<title>No</title>';</script><title>Yes</title>", "Yes"},
        {"<script>x</scripts><title>No</title></script><title>Yes</title>", "Yes"},
        {"<SCRIPT>x</SCRIPT ><title>Yes</title>", "Yes"},
        {"<script><!-- <script> </script> <title>No</title> --></script><title>Yes</title>", "Yes"},
        {"<script><!-- x --></script><title>Yes</title>", "Yes"},
        {"<style>p{} <title>No</title></style><title>Yes</title>", "Yes"},
        {"<textarea><title>No</title></textarea><title>Yes</title>", "Yes"},
        {"<xmp><title>No</title></xmp><title>Yes</title>", "Yes"},
        {"<iframe><title>No</title></iframe><title>Yes</title>", "Yes"},
        {"<noembed><title>No</title></noembed><title>Yes</title>", "Yes"},
        {"<noframes><title>No</title></noframes><title>Yes</title>", "Yes"},
        {"<noscript><title>Maybe</title></noscript>", "Maybe"},
        {"<svg><title>No</title></svg><title>Yes</title>", "Yes"},
        {"<math><title>No</title></math><title>Yes</title>", "Yes"},
        {"<svg><foreignObject><title>Yes</title></foreignObject></svg>", "Yes"},
        {"<template><title>No</title></template><title>Yes</title>", "Yes"},
        {"<select><title>No</title></select><title>Yes</title>", "Yes"},
        {"<plaintext><title>No</title>", nullptr},
        {"<table><tr><td>x<title>Yes</title>", "Yes"},
        {"<titles>x</titles><title>Yes</title>", "Yes"},
        {"<title a=\"</title>\">Yes</title>", "Yes"},
        {"<title>Unclosed <b>x", "Unclosed <b>x"},
        {"<title>A</titles>B</title >", "A</titles>B"},
        {"<title>A</title", "A</title"},
        {"<title>A</TITLE\tb=\">\"><title>B</title>", "A"},
        {"<title>A</title/><title>B</title>", "A"},
        {"<title>A</title\r\n>", "A"},
        {"<title>A</title b=\"></title>", "A</title b=\"></title>"},
        {"<title>A</title-x>B</title>", "A</title-x>B"},
        {"<title>\xd0\x90</title>", "\xd0\x90"},
        {"<title/>A</title>", "A"},
        {"<title", nullptr},
        {"<title x=\"", nullptr},
        {"<p>no title here</p>", nullptr},
        {"text < 3 and <b>bold</b> <title>Yes</title>", "Yes"},
    };
    for (const Case& c : cases) {
        std::string document = c.document;
        // A null title in the table means no title at all.
        std::optional<std::string> expected = c.title ? std::optional<std::string>(c.title) : std::nullopt;
        // The parser is checked against the table first, so a case cannot pass just because both
        // finders are wrong in the same way.
        EXPECT_EQ(shown(parsed(document)), shown(expected)) << document;
        expectAgreement(document);
    }
}

// Documents put together at random from pieces that change the tokenizer's
// or the tree's state, each with titles in several places.
TEST(TitleLocatorTest, AgreesWithTheParserOnRandomMarkup)
{
    // Each piece changes the tokenizer's state (comments, quotes, raw-text elements) or the tree's
    // (svg, template, select, table), so joining them at random reaches state combinations that no
    // hand-written case lists.
    const std::vector<std::string> pieces = {
        "<title>T1</title>", "<TITLE id=x>T2</TITLE>", "<title>", "</title>", "<!--", "-->", "--!>", "<!-->",
        "<!DOCTYPE html>", "<?x>", "<![CDATA[", "]]>", "<script>", "</script>", "<!--<script>", "<style>",
        "</style>", "<textarea>", "</textarea>", "<svg>", "</svg>", "<math>", "</math>", "<template>",
        "</template>", "<select>", "</select>", "<table>", "<td>", "<p>", "</p>", "<a href=\"", "\">", "'", "\"",
        "<b title='", "x", " ", ">", "<", "</", "&amp;", "<div>", "</div>", "<noscript>", "<xmp>", "</xmp>",
        "<foreignObject>", "<frameset>", "<br/>", "</titlex>", "<titlex>", "=", "/",
    };
    // A fixed seed produces the same 10000 documents on every run, so a failure shows up again.
    std::mt19937 random(1234);
    for (int n = 0; n < 10000; ++n) {
        std::string document;
        // Between 1 and 14 pieces per document.
        int count = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i)
            document += pieces[random() % pieces.size()];
        expectAgreement(document);
        // Stops at the first failing document so that one bug does not print thousands of
        // failures.
        if (HasFailure())
            return;
    }
}

// TagEnd gives the index just past the '>' that closes the tag, or nullopt when a quoted value
// never closes. For "<a b=\">\">x", the quoted '>' at index 6 is skipped and the closing '>' at
// index 8 gives 9. A quote inside an attribute name opens nothing, so "<a \"b>x" ends at 6.
TEST(TitleLocatorTest, FindsTagEndsByTheTokenizersRules)
{
    struct Case {
        const char* text;
        std::optional<size_t> end;
    };
    const Case cases[] = {
        {"<a>", 3},
        {"<a b=\">\">x", 9},
        {"<a b='>'>x", 9},
        {"<a b=>x", 6},
        {"<a b=c>x", 7},
        {"<a \"b>x", 6},
        {"<a b=\"x", std::nullopt},
        {"<a/ >", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tw::TagEnd(c.text, 0), c.end) << c.text;
}
