// The naming library's round trip. The input is read two ways:
// - as a URL (with a scheme chosen by its first byte): when it maps to a
//   file, every name of the file is a valid Linux file name and the file
//   maps back to exactly the URL;
// - as a file path under the root: when it maps to a URL, that URL maps
//   back to exactly the path.
#include "urlcvt/UrlCvt.h"
#include "urlcvt/CacheLayout.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kRoot = "/cache/";

bool call(int (*mapping)(char**, const char*, const char*), const std::string& in, std::string& out)
{
    char* raw = nullptr;
    int status = mapping(&raw, kRoot, in.c_str());
    out = raw ? raw : "";
    std::free(raw);
    return status == 0;
}

void checkNames(std::string_view path)
{
    path.remove_prefix(std::strlen(kRoot));
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string_view name = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.empty() || name == "." || name == ".." || name.size() > tw::urlcvt::kMaxNameLength)
            std::abort();
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    body = body.substr(0, body.find('\0'));
    static const char* schemes[] = {"http://", "https://", "HTTP://", "ftp://", "x+y.z-1://", "", "http:/", "1a://"};
    std::string url = schemes[data[0] % 8] + body;

    std::string file, back;
    if (call(Url2FileName, url, file)) {
        checkNames(file);
        if (!call(FileName2Url, file, back) || back != url)
            std::abort();
    }

    std::string path = std::string(kRoot) + body;
    std::string again;
    if (call(FileName2Url, path, back)) {
        if (!call(Url2FileName, back, again) || again != path)
            std::abort();
    }
    return 0;
}
