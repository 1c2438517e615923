#pragma once
// The cache layout of libUrlCvt.so in C++ (UrlCvt.h describes it). Failures
// throw std::invalid_argument with a text that says why.
#include <string>
#include <string_view>

namespace tw::urlcvt {

// The longest name the layout makes, and the longest piece of a cut name.
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxPieceLength = 240;

std::string UrlToCacheFile(std::string_view cacheRoot, std::string_view url);
// The URL of a cache file, into `url` (which keeps its room from one call
// to the next).
void CacheFileToUrl(std::string& url, std::string_view cacheRoot, std::string_view path);

}  // namespace tw::urlcvt
