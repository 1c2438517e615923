// The C face of the cache layout: texts in, malloc'ed texts out.
#include "urlcvt/UrlCvt.h"

#include "urlcvt/CacheLayout.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#define URLCVT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char* copyOut(const std::string& text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Runs one mapping; no exception leaves the library.
template <typename Mapping>
int answer(char** out, const char* cacheRoot, const char* input, Mapping mapping)
{
    if (!out)
        return 2;
    *out = nullptr;
    try {
        if (!cacheRoot || !input)
            throw std::invalid_argument("missing argument");
        *out = copyOut(mapping(cacheRoot, input));
        return *out ? 0 : 1;
    } catch (const std::exception& e) {
        *out = copyOut(e.what());
    } catch (...) {
        *out = copyOut("unknown failure");
    }
    return 1;
}

}  // namespace

URLCVT_EXPORT int Url2FileName(char** out, const char* cacheRoot, const char* url)
{
    return answer(out, cacheRoot, url, tw::urlcvt::UrlToCacheFile);
}

URLCVT_EXPORT int FileName2Url(char** out, const char* cacheRoot, const char* path)
{
    // Called once per cache file in a scan: the URL is made in a text each
    // thread keeps.
    return answer(out, cacheRoot, path, [](std::string_view root, std::string_view file) -> const std::string& {
        thread_local std::string url;
        tw::urlcvt::CacheFileToUrl(url, root, file);
        return url;
    });
}
