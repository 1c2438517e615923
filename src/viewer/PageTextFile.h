#pragma once
// The page text view's content: a cache file's page as text, decompressed
// when the proxy stored it gzip-compressed and decoded in the encoding the
// title reader chooses (a byte-order mark, the charset the server sent as
// recorded beside the file, a <meta> of the first 1024 bytes, a guess from
// the bytes, Windows-1251). At most `limit` bytes of the page are read, and
// only from a regular file, so that nothing can hold the window.
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

inline constexpr size_t kPageTextLimit = 4 * 1024 * 1024;

// The page's bytes, decompressed when stored compressed; empty when the
// file cannot be read, is no regular file, or lies behind a link that
// leads out of the cache `cachePath`. `recordedCharset`, when given,
// receives the charset recorded beside the file (empty when none).
std::string ReadPageBytes(const std::string& cachePath, const std::string& path, size_t limit = kPageTextLimit,
                          std::string* recordedCharset = nullptr);
// The bytes decoded as the title reader decodes the page; the text ends at
// its first zero character, as in an edit control.
QString DecodePageText(std::string_view bytes, std::string_view recordedCharset);

// All of it: empty when the file cannot be read.
QString ReadPageText(const std::string& cachePath, const std::string& path, size_t limit = kPageTextLimit);

}  // namespace tw
