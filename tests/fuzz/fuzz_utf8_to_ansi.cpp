// Utf8ToAnsi against a reference written the slow way (decode everything
// into code units first, then convert): both must agree on every input.
#include "ingest/PageText.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// A NUL spelt in two or three bytes becomes a blank, never a NUL inside a
// stored title; a plain NUL byte stays as it is.
char16_t spelt(char16_t unit) { return unit == 0 ? u' ' : unit; }

std::optional<std::vector<char16_t>> referenceUnits(const std::string& in)
{
    std::vector<char16_t> units;
    size_t i = 0;
    auto cont = [&](size_t at) -> std::optional<unsigned> {
        if (at >= in.size())
            return std::nullopt;
        unsigned b = static_cast<unsigned char>(in[at]);
        if (b < 0x80 || b > 0xBF)
            return std::nullopt;
        return b & 0x3F;
    };
    while (i < in.size()) {
        unsigned lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            units.push_back(static_cast<char16_t>(lead));
            i += 1;
        } else if (lead & 0x20) {
            auto a = cont(i + 1), b = cont(i + 2);
            if (!a || !b)
                return std::nullopt;
            units.push_back(spelt(static_cast<char16_t>((((lead & 0x3F) << 12) | (*a << 6) | *b) & 0xFFFF)));
            i += 3;
        } else {
            auto a = cont(i + 1);
            if (!a)
                return std::nullopt;
            units.push_back(spelt(static_cast<char16_t>(((lead & 0x3F) << 6) | *a)));
            i += 2;
        }
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string out = tw::Utf8ToAnsi(in);
    std::string expected;
    if (auto units = referenceUnits(in))
        for (char16_t u : *units)
            expected += tw::CodePage::current().fromUnicode(u);
    if (out != expected)
        std::abort();
    return 0;
}
