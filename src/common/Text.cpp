/*
 * String helpers over code-page bytes, where every byte up to and including the space counts as
 * blank or control. ToCommaText and FromCommaText form a pair: the writer quotes an item only when
 * it holds such a byte, a comma or a quote, and the reader splits at unquoted commas and blanks,
 * so {"a b", "", "c"} written as "\"a b\",,c" reads back as written. ReplaceAll and FromCommaText
 * stop at the first zero byte; Trim, PadLeft and ToCommaText do not.
 */
#include "common/Text.h"

namespace tw {
namespace {

// The cast makes bytes of 0x80 and above ordinary text, never blanks.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool needsQuotes(std::string_view item)
{
    for (char c : item)
        if (isBlankOrControl(c) || c == ',' || c == '"')
            return true;
    return false;
}

std::string quote(std::string_view item)
{
    std::string out = "\"";
    for (char c : item) {
        out += c;
        // Each inner quote is doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

// Reads a quoted item starting at the opening quote; `pos` ends after the
// closing quote, or at the end when the quote is never closed.
std::string readQuoted(std::string_view text, size_t& pos)
{
    std::string out;
    // Steps over the opening quote.
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            // A doubled quote is one literal quote: "a""b" reads as a"b.
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                out += '"';
                pos += 2;
                continue;
            }
            ++pos;
            return out;
        }
        out += text[pos++];
    }
    // An unclosed quote takes the rest of the text as the item.
    return out;
}

// Blanks and control characters other than the zero byte.
void skipBlanks(std::string_view text, size_t& pos)
{
    // Stops at a zero byte as well as at the first non-blank.
    while (pos < text.size() && text[pos] != '\0' && isBlankOrControl(text[pos]))
        ++pos;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    // An empty `from` would be found at every position without advancing, so the text is returned
    // as it stands.
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // Search resumes after each match: "aaa" with "aa" to "b" gives "ba".
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    return out;
}

std::string PadLeft(std::string_view text, char fill, size_t width)
{
    std::string out(text);
    // Text already at or beyond `width` comes back unchanged, never cut.
    if (out.size() < width)
        out.insert(0, width - out.size(), fill);
    return out;
}

// 42 gives "00000042".
std::string PadCounter(long long value) { return PadLeft(std::to_string(value), '0', 8); }

std::string Trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ToCommaText(const std::vector<std::string>& items)
{
    // One empty item would otherwise be written as empty text, which reads back as no items at
    // all.
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += needsQuotes(items[i]) ? quote(items[i]) : items[i];
    }
    return out;
}

std::vector<std::string> FromCommaText(std::string_view text)
{
    if (size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::vector<std::string> items;
    size_t pos = 0;
    // Leading blanks are skipped.
    skipBlanks(text, pos);
    while (pos < text.size()) {
        if (text[pos] == '"') {
            items.push_back(readQuoted(text, pos));
        } else {
            size_t start = pos;
            // An unquoted item ends at a blank or comma, so "a b" gives two items.
            while (pos < text.size() && !isBlankOrControl(text[pos]) && text[pos] != ',')
                ++pos;
            items.emplace_back(text.substr(start, pos - start));
        }
        // Blanks after an item are skipped, so "a , b" gives a and b.
        skipBlanks(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            // A comma at the very end adds the empty item that follows it.
            if (pos + 1 == text.size())
                items.emplace_back();
            // Steps past the comma and following blanks; a second comma is left to the loop, which
            // reads it as an empty item: "a,,b" gives a, "", b.
            do
                ++pos;
            while (pos < text.size() && isBlankOrControl(text[pos]));
        }
    }
    // Empty or all-blank text gives no items.
    return items;
}

}  // namespace tw
