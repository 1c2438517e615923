#pragma once
// The cache page reader: decides whether a cache file belongs in the
// history, names its page, and finds the page's title by a byte search for
// the <title> tag. It reads untrusted bytes from the web, one chunk at a
// time through one buffer, and never holds a file across a call.
//
// One reader lives from the opening to the closing of the history database;
// its buffer and the excluded extensions live with it.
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
    static constexpr size_t kReadBufferSize = 512000;
    // A decompressed copy stops growing here: a small gzip file can expand
    // to gigabytes and fill the temporary folder.
    static constexpr std::uint64_t kMaxDecompressedSize = 64ull << 20;

    // `excludeExts`: comma text of extensions without their dot ("js,ico").
    // `letUiRun` is called between the steps of a title read so that the
    // window stays responsive; tools and tests pass nothing.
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

    // The cleaned, converted title; empty when the page has none. A
    // compressed file is read through a decompressed copy that has no name
    // (nothing is left behind however the program ends). Every failure is
    // logged ("005" to "008") and the title read so far returned.
    std::string ReadPageTitle(const std::string& path, bool compressed);
    // The same, but nothing when the content could not be read for a reason
    // that may pass (an I/O error, no space for the copy, no permission, the
    // file gone or not a regular file): such a page is read again later
    // instead of being stored without its title.
    std::optional<std::string> TryReadPageTitle(const std::string& path, bool compressed);

    // Byte offset of the first occurrence of `pattern`, compared without
    // regard to case; -1 when absent. A match never spans a zero byte.
    // Throws std::system_error when the file cannot be read.
    long long FindTextInFile(const std::string& path, std::string_view pattern);

    // The cleaned text of the bytes from `start` up to `end` (exclusive, and
    // never past the last byte but one of the file), at most one buffer
    // long. A negative range throws std::out_of_range.
    std::string ReadTextRange(const std::string& path, long long start, long long end);

    // Decompresses a gzip file (a file without the gzip signature is copied
    // as it is). Throws std::system_error when the source cannot be read or
    // the target cannot be created, written or closed (what was written
    // stays), NotRegularFile for a source that is no regular file, and
    // std::runtime_error after stopping at kMaxDecompressedSize.
    void GunzipToFile(const std::string& source, const std::string& target);

private:
    class PageFile;
    struct TitleRead {
        std::string title;
        bool unreadable = false;  // a failure that may pass struck
    };
    void gunzipInto(const std::string& source, int fd, const std::string& targetName);
    long long findText(PageFile& file, std::string_view pattern);
    std::string readRange(PageFile& file, long long start, long long end);
    void letUiRun() const;
    void readCompressedTitle(const std::string& path, TitleRead& read);
    void readTitle(const std::string& cacheFile, PageFile& page, TitleRead& read);
    std::string readCharset(PageFile& searched);

    std::vector<char> readBuffer_;
    std::vector<std::string> excludedExtensions_;
    std::function<void()> letUiRun_;
};

}  // namespace tw
