#pragma once
// The page text view's content: a cache file's page as text, decompressed
// when the proxy stored it gzip-compressed and decoded by the page's own
// charset (a byte-order mark, else a charset named in the page's first
// bytes, else the program's code page). At most `limit` bytes of the page
// are read, and only from a regular file, so that nothing can hold the
// window.
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

inline constexpr size_t kPageTextLimit = 4 * 1024 * 1024;

// The page's bytes, decompressed when stored compressed; empty when the
// file cannot be read, is no regular file, or lies behind a link that
// leads out of the cache `cachePath`.
std::string ReadPageBytes(const std::string& cachePath, const std::string& path, size_t limit = kPageTextLimit);
// The charset the bytes declare: "UTF-8", "UTF-16LE" or "UTF-16BE" for a
// byte-order mark, else the name in a "charset=" of the first 1024 bytes,
// else empty.
std::string DeclaredCharset(std::string_view bytes);
// The bytes decoded by `charset`; an unknown or empty charset means the
// program's code page. 8-bit text ends at its first zero byte, as in an
// edit control.
QString DecodePageText(std::string_view bytes, const std::string& charset);

// All three: empty when the file cannot be read.
QString ReadPageText(const std::string& cachePath, const std::string& path, size_t limit = kPageTextLimit);

}  // namespace tw
