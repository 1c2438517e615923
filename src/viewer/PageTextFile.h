#pragma once
// The page text view's content: a cache file's bytes as stored, read as
// code-page text. Like a plain edit control, the text ends at the first zero
// byte (so a compressed page shows only its first bytes), and at most
// `limit` bytes are read so that a huge file cannot freeze the window.
#include <cstddef>
#include <string>

namespace tw {

inline constexpr size_t kPageTextLimit = 4 * 1024 * 1024;

// Empty when the file cannot be read, is no regular file, or lies behind
// a link that leads out of the cache `cachePath`.
std::string ReadPageText(const std::string& cachePath, const std::string& path, size_t limit = kPageTextLimit);

}  // namespace tw
