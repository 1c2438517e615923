#pragma once
// The cache page reader: decides whether a cache file belongs in the
// history, names its page, and finds the title a browser shows for it. It
// reads untrusted bytes from the web, only as far as the title's end, and
// never holds a file across a call.
//
// One reader lives from the opening to the closing of the history database;
// the excluded extensions live with it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class CacheNaming;

struct CacheFileIdentity {
    bool included = false;
    std::string url;        // empty when the naming library could not map it
    std::int32_t crc = 0;   // UrlCrc of the URL
};

class PageReader {
public:
    // The most of a page that is looked at for its title, also after
    // decompression: a small gzip file can expand to gigabytes.
    static constexpr std::uint64_t kMaxPageBytes = 64ull << 20;

    // `excludeExts`: comma text of extensions without their dot ("js,ico").
    // `letUiRun` is called while a long page is read so that the window
    // stays responsive; tools and tests pass nothing.
    explicit PageReader(std::string_view excludeExts, std::function<void()> letUiRun = {});

    const std::vector<std::string>& excludedExtensions() const { return excludedExtensions_; }

    // Excluded by its extension (case counts) or by a mask line matching
    // `cachePath` + line (case does not count). Touches no file.
    bool IsExcluded(const std::string& path, const std::string& cachePath,
                    const std::vector<std::string>& excludeMasks) const;

    // Exclusion, then the URL (FileName2Url, "004" on failure) and its key.
    CacheFileIdentity IdentifyCacheFile(const std::string& path, const std::string& cachePath,
                                        const std::vector<std::string>& excludeMasks,
                                        const CacheNaming& naming) const;

    // The title, in the program's code page; empty when the page has none.
    // A compressed file is decompressed in memory, only as far as needed.
    // The charset the server sent, which the proxy records beside the file,
    // is honoured. Every failure is logged ("005" to "008").
    std::string ReadPageTitle(const std::string& path, bool compressed);
    // The same, but nothing when the content could not be read for a reason
    // that may pass (an I/O error, no permission, the file gone or not a
    // regular file): such a page is read again later instead of being
    // stored without its title.
    std::optional<std::string> TryReadPageTitle(const std::string& path, bool compressed);
    // The same for a file already open (`fd`, read from its start with
    // pread); `path` names it in the log, `httpCharset` is the recorded
    // charset (may be empty).
    std::optional<std::string> TryReadPageTitle(int fd, const std::string& path, bool compressed,
                                                std::string_view httpCharset);

private:
    void letUiRun() const;

    std::vector<std::string> excludedExtensions_;
    std::function<void()> letUiRun_;
};

}  // namespace tw
