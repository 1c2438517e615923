#pragma once
// The 32-bit key of a page: a CRC-32 (polynomial 0x04C11DB7, most
// significant bit first, augmented form, no reflection, no final XOR) over
// the bytes of its URL. The history stores it as a signed 32-bit integer
// with the same bits.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw {

// `extra` enters as four more bytes, most significant first (always 0 for
// a page key).
std::uint32_t UrlCrc(const char* bytes, std::size_t count, std::uint32_t extra = 0);

// The key of a URL as the history stores it.
inline std::int32_t UrlCrc(std::string_view url)
{
    return static_cast<std::int32_t>(UrlCrc(url.data(), url.size()));
}

}  // namespace tw
