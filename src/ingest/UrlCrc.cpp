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

// The register's step without its byte: a round is shift(r) ^ byte, since
// the byte enters at the low end after the table step.
constexpr std::uint32_t shift(std::uint32_t r) { return kTable[r >> 24] ^ (r << 8); }

inline std::uint32_t round(std::uint32_t r, unsigned char byte) { return shift(r) ^ byte; }

// Four rounds at once. The step is linear, so four of them give
// shift⁴(r) ^ (the four bytes, first one highest), and shift⁴(r) is the
// sum of what it gives for each byte of r on its own: kFour[k][x] is
// shift⁴ of x placed at byte k (0 the lowest).
using FourTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr FourTables makeFourTables()
{
    FourTables tables{};
    for (int k = 0; k < 4; ++k)
        for (std::uint32_t x = 0; x < 256; ++x)
            tables[k][x] = shift(shift(shift(shift(x << (8 * k)))));
    return tables;
}

constexpr FourTables kFour = makeFourTables();

inline std::uint32_t fourRounds(std::uint32_t r, std::uint32_t bytes)
{
    return kFour[0][r & 0xFF] ^ kFour[1][(r >> 8) & 0xFF] ^ kFour[2][(r >> 16) & 0xFF] ^ kFour[3][r >> 24] ^ bytes;
}

}  // namespace

std::uint32_t UrlCrc(const char* bytes, std::size_t count, std::uint32_t extra)
{
    std::uint32_t r = 0xFFFFFFFFu;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        r = fourRounds(r, byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3));
    for (; i < count; ++i)
        r = round(r, static_cast<unsigned char>(bytes[i]));
    return fourRounds(r, extra);
}

}  // namespace tw
