#pragma once
// The proxy's naming library libUrlCvt.so, loaded at run time: every place
// where a history row (which holds URLs) meets the cache (which holds files)
// goes through these two mappings.
#include <string>

namespace tw {

class CacheNaming {
public:
    static constexpr const char* kLibraryName = "libUrlCvt.so";

    // Loads the library from `libraryDirectory` (BinPath, by default the
    // program's directory). A library that cannot be loaded makes every
    // mapping fail with the loader's reason.
    explicit CacheNaming(const std::string& libraryDirectory);
    ~CacheNaming();
    CacheNaming(const CacheNaming&) = delete;
    CacheNaming& operator=(const CacheNaming&) = delete;

    bool isLoaded() const { return url2FileName_ && fileName2Url_; }
    const std::string& loadError() const { return loadError_; }

    // The full path of the cache file of a page URL; whether it exists is
    // for the caller to check. Throws std::runtime_error on failure.
    std::string Url2FileName(const std::string& cachePath, const std::string& url) const;
    // The page URL of a cache file under `cachePath`. A failure is logged
    // with code "004" and gives the empty text.
    std::string FileName2Url(const std::string& cachePath, const std::string& path) const;

private:
    using Mapping = int (*)(char**, const char*, const char*);
    std::string call(Mapping mapping, const std::string& cachePath, const std::string& input) const;

    void* handle_ = nullptr;
    Mapping url2FileName_ = nullptr;
    Mapping fileName2Url_ = nullptr;
    std::string loadError_;
};

}  // namespace tw
