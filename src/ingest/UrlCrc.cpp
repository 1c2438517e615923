#include "ingest/UrlCrc.h"

#include <array>

namespace tw {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x04C11DB7 && kTable[255] == 0xB1F740B4);

// One augmented round: the byte enters at the low end after the table step.
inline std::uint32_t round(std::uint32_t r, unsigned char byte)
{
    return kTable[r >> 24] ^ (r << 8) ^ byte;
}

}  // namespace

std::uint32_t UrlCrc(const char* bytes, std::size_t count, std::uint32_t extra)
{
    std::uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i)
        r = round(r, static_cast<unsigned char>(bytes[i]));
    for (int shift = 24; shift >= 0; shift -= 8)
        r = round(r, static_cast<unsigned char>(extra >> shift));
    return r;
}

}  // namespace tw
