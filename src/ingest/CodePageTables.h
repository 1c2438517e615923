#pragma once
// Byte tables between Cyrillic code pages.
#include <array>
#include <string>
#include <string_view>

namespace tw {

// KOI8-R bytes 0x80..0xFF as Windows-1251 bytes: the 66 Cyrillic letters map
// to their Windows-1251 bytes, the other cells are this table's own choice.
extern const std::array<unsigned char, 128> kKoi8rToWindows1251;

// Bytes below 0x80 stay; every other byte goes through the table above.
std::string TranslateCodePage(std::string_view text);

}  // namespace tw
