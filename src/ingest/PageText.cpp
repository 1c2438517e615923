#include "ingest/PageText.h"

#include "common/Text.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace tw {
namespace {

// Applied in this order: "&lt;" before "&amp;", so "&amp;lt;" ends as "&lt;";
// the blank runs of five, four, three and two fold up to 38 blanks into one.
const std::array<std::pair<std::string_view, std::string_view>, 21> kReplacements = {{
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
    {"\t", " "},
    {"\n", " "},
    {"\r", " "},
    {"     ", " "},
    {"    ", " "},
    {"   ", " "},
    {"  ", " "},
}};

constexpr size_t kMaxEntityDigits = 4;

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

[[noreturn]] void notAnInteger(std::string_view text)
{
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

long long ParseEntityNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        notAnInteger(text);
    long long value = 0;
    for (; i < text.size(); ++i) {
        int digit = digitValue(text[i], base);
        if (digit < 0 || value > (1LL << 40))
            notAnInteger(text);
        value = value * base + digit;
    }
    return negative ? -value : value;
}

bool DecodeNumericEntity(std::string& text)
{
    size_t start = text.find("&#");
    if (start == std::string::npos)
        return false;
    size_t digitsStart = start + 2;
    size_t digitsEnd = text.find(';', digitsStart);
    if (digitsEnd == std::string::npos)
        digitsEnd = text.size();
    size_t count = digitsEnd - digitsStart;
    if (count < 1 || count > kMaxEntityDigits)
        return false;
    long long number = ParseEntityNumber(std::string_view(text).substr(digitsStart, count));
    auto unit = static_cast<char16_t>(number & 0xFFFF);
    // A zero byte would end the title early wherever it is read as C text.
    if (unit == 0)
        unit = u' ';
    size_t removed = std::min(text.size(), digitsEnd + 1) - start;
    text.replace(start, removed, 1, CodePage::current().fromUnicode(unit));
    return true;
}

std::string CleanPageText(std::string_view raw)
{
    std::string text(raw.substr(0, raw.find('\0')));
    for (const auto& [from, to] : kReplacements)
        text = ReplaceAll(text, from, to);
    while (DecodeNumericEntity(text)) {
    }
    return Trim(text);
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    const CodePage& page = CodePage::current();
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        size_t continuations = (lead & 0x20) ? 2 : 1;
        if (i + continuations >= utf8.size())
            return {};
        char16_t unit = 0;
        auto first = static_cast<unsigned char>(utf8[i + 1]);
        if (!isContinuation(first))
            return {};
        if (continuations == 2) {
            auto second = static_cast<unsigned char>(utf8[i + 2]);
            if (!isContinuation(second))
                return {};
            unit = static_cast<char16_t>(((lead & 0x3F) << 12) | ((first & 0x3F) << 6) | (second & 0x3F));
        } else {
            unit = static_cast<char16_t>(((lead & 0x3F) << 6) | (first & 0x3F));
        }
        out += unit == 0 ? ' ' : page.fromUnicode(unit);
        i += continuations;
    }
    return out;
}

}  // namespace tw
