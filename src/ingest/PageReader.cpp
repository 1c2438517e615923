#include "ingest/PageReader.h"

#include "common/RegularFile.h"
#include "common/Text.h"
#include "ingest/CacheNaming.h"
#include "ingest/CodePageTables.h"
#include "ingest/ErrorLog.h"
#include "ingest/MaskMatcher.h"
#include "ingest/PageText.h"
#include "ingest/UrlCrc.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tw {
namespace {

constexpr std::string_view kTitleTag = "<title>";
constexpr std::string_view kTitleEndTag = "</title>";
constexpr std::string_view kCharsetTag = "charset=";
constexpr long long kCharsetLength = 100;
// The most a read takes into the buffer, leaving room for its terminating
// zero.
constexpr size_t kChunkSize = PageReader::kReadBufferSize - 1;
// A search reads its first chunks small: most titles and charsets stand in
// the first few kilobytes, and three searches of a page would otherwise copy
// half a megabyte each. Later chunks grow to the whole buffer.
constexpr size_t kFirstSearchChunk = 32 * 1024 - 1;

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A page file opened for reading only: cache files of a proxy running as
// another user are often read-only to us, and reading must work all the
// same. Only a regular file is opened (a FIFO or a device would hold the
// reader); the decompressed copy, which has no name, is adopted by its
// descriptor.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : path_(path)
    {
        RegularFile file(path);
        fd_ = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            throwErrno("cannot open " + path);
    }
    ReadOnlyFile(int fd, const std::string& shownName) : path_(shownName), fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0))
    {
        if (fd_ < 0)
            throwErrno("cannot open " + shownName);
    }
    ~ReadOnlyFile() { ::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size when first asked: the searches of one page see one length.
    long long size() const
    {
        if (size_ < 0) {
            struct stat st {};
            if (::fstat(fd_, &st) != 0)
                throwErrno("cannot read the size of " + path_);
            size_ = st.st_size;
        }
        return size_;
    }

    // Up to `count` bytes at `offset`; fewer only at the end of the file.
    size_t readAt(char* buffer, size_t count, long long offset) const
    {
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throwErrno("cannot read " + path_);
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    std::string path_;
    int fd_ = -1;
    mutable long long size_ = -1;
};

}  // namespace

// The page file of one title search, opened at its first use and kept open
// for the later steps, so that a page costs one open whatever the number of
// searches. A failed open is tried again, and fails again, at each step.
// Its first chunk is kept as well: every search of a page starts there, and
// most pages end within it.
class PageReader::PageFile {
public:
    explicit PageFile(const std::string& path) : path(path) {}
    // The unnamed copy of a compressed page, known by its descriptor.
    PageFile(int fd, const std::string& shownName) : path(shownName) { file_.emplace(fd, shownName); }
    ReadOnlyFile& get()
    {
        if (!file_)
            file_.emplace(path);
        return *file_;
    }

    // The first `wanted` bytes (fewer at the end of the file), followed by a
    // zero byte; `got` is their number.
    const char* firstChunk(size_t wanted, size_t& got)
    {
        if (!chunk_ || chunkWanted_ != wanted) {
            chunk_ = std::make_unique_for_overwrite<char[]>(wanted + 1);
            chunkWanted_ = wanted;
            chunkGot_ = get().readAt(chunk_.get(), wanted, 0);
            chunk_[chunkGot_] = '\0';
        }
        got = chunkGot_;
        return chunk_.get();
    }

    // `count` bytes from `start` when the first chunk holds all of them.
    std::optional<std::string_view> chunkBytes(long long start, size_t count) const
    {
        if (!chunk_ || start < 0 || static_cast<unsigned long long>(start) + count > chunkGot_)
            return std::nullopt;
        return std::string_view(chunk_.get() + start, count);
    }

    const std::string& path;

private:
    std::optional<ReadOnlyFile> file_;
    std::unique_ptr<char[]> chunk_;
    size_t chunkWanted_ = 0;
    size_t chunkGot_ = 0;
};

namespace {

// A pattern searched without regard to case, so that the text is neither
// copied nor upper-cased byte by byte. A pattern holds no zero byte (it ends
// at its first one, as a C string), so no match spans a zero byte of the
// text: the first match is the one a search of each zero-terminated piece in
// turn would find.
//
// Where the first and the last byte of the pattern are each matched by one
// text byte, or by two that differ only in bit 0x20 (Latin and most Cyrillic
// letters), sixteen starting places are tested at once on those two bytes
// (SSE2) and only the rare candidates are compared in full; otherwise, and
// for the last few places, Boyer-Moore-Horspool.
class CaseFreePattern {
public:
    explicit CaseFreePattern(std::string_view pattern) : page_(CodePage::current())
    {
        upper_ = page_.upper(pattern.substr(0, pattern.find('\0')));
        const size_t length = upper_.size();
        skip_.fill(length);
        for (int b = 0; b < 256; ++b) {
            char upper = page_.upper(static_cast<char>(b));
            // The last occurrence before the pattern's end decides the shift.
            for (size_t i = 0; i + 1 < length; ++i)
                if (upper_[i] == upper)
                    skip_[b] = length - 1 - i;
        }
        if (length >= 2)
            wide_ = byteTest(upper_.front(), first_) && byteTest(upper_.back(), last_);
    }

    size_t size() const { return upper_.size(); }

    // Offset of the first match in text[0, length), or -1.
    long long findIn(const char* text, size_t length) const
    {
        const size_t m = upper_.size();
        if (m == 0 || length < m)
            return -1;
        size_t at = 0;
#ifdef __SSE2__
        if (wide_) {
            const __m128i firstOr = _mm_set1_epi8(static_cast<char>(first_.orMask));
            const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first_.value));
            const __m128i lastOr = _mm_set1_epi8(static_cast<char>(last_.orMask));
            const __m128i lastValue = _mm_set1_epi8(static_cast<char>(last_.value));
            for (; at + m + 15 <= length; at += 16) {
                __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
                __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + m - 1));
                __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstOr), firstValue),
                                             _mm_cmpeq_epi8(_mm_or_si128(tail, lastOr), lastValue));
                for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask; mask &= mask - 1) {
                    size_t candidate = at + static_cast<size_t>(__builtin_ctz(mask));
                    if (matchesAt(text + candidate))
                        return static_cast<long long>(candidate);
                }
            }
        }
#endif
        const char last = upper_[m - 1];
        while (at + m <= length) {
            char c = text[at + m - 1];
            if (page_.upper(c) == last && matchesAt(text + at))
                return static_cast<long long>(at);
            at += skip_[static_cast<unsigned char>(c)];
        }
        return -1;
    }

private:
    // Text bytes t with (t | orMask) == value are exactly those whose upper
    // case is the pattern byte.
    struct ByteTest {
        unsigned char orMask = 0;
        unsigned char value = 0;
    };

    bool byteTest(char patternByte, ByteTest& test) const
    {
        std::vector<unsigned char> matching;
        for (int b = 0; b < 256; ++b)
            if (page_.upper(static_cast<char>(b)) == patternByte)
                matching.push_back(static_cast<unsigned char>(b));
        if (matching.size() == 1) {
            test = {0, matching[0]};
            return true;
        }
        if (matching.size() == 2 && (matching[0] ^ matching[1]) == 0x20) {
            test = {0x20, static_cast<unsigned char>(matching[0] | 0x20)};
            return true;
        }
        return false;
    }

    bool matchesAt(const char* text) const
    {
        for (size_t i = 0; i < upper_.size(); ++i)
            if (page_.upper(text[i]) != upper_[i])
                return false;
        return true;
    }

    const CodePage& page_;
    std::string upper_;
    std::array<size_t, 256> skip_{};
    bool wide_ = false;
    ByteTest first_;
    ByteTest last_;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string latinUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Through the code page to Unicode and back: a byte the code page leaves
// unassigned stays as it is.
std::string throughCodePage(std::string_view text)
{
    const CodePage& page = CodePage::current();
    std::string out(text);
    for (char& c : out) {
        char32_t ch = page.toUnicode(static_cast<unsigned char>(c));
        if (ch != 0xFFFD)
            c = page.fromUnicode(ch);
    }
    return out;
}

bool namesKoi8r(std::string_view charset)
{
    static const std::string cyrillicKoi = cp("КОИ");
    static const std::string cyrillicEr = cp("Р");
    std::string upper = upperCase(charset);
    return (contains(upper, "KOI") || contains(upper, cyrillicKoi)) &&
           (contains(upper, "R") || contains(upper, cyrillicEr)) && contains(charset, "8");
}

// The decompressed copy of a compressed page: a file without a name in the
// temporary folder, so that nothing is left behind however the program ends.
class UnnamedCopy {
public:
    UnnamedCopy()
    {
        std::filesystem::path folder = std::filesystem::temp_directory_path();
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            fd_ = namedThenUnlinked(folder);
        if (fd_ < 0)
            throwErrno("cannot create a temporary file in " + fromFsPath(folder));
        shownName_ = fromFsPath(folder / "(unnamed copy)");
    }
    ~UnnamedCopy() { ::close(fd_); }
    UnnamedCopy(const UnnamedCopy&) = delete;
    UnnamedCopy& operator=(const UnnamedCopy&) = delete;

    int fd() const { return fd_; }
    const std::string& shownName() const { return shownName_; }

private:
    // A file system without unnamed files: the name lives only for a moment.
    static int namedThenUnlinked(const std::filesystem::path& folder)
    {
        std::string name = (folder / "XXXXXX").string();
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
        return fd;
    }

    int fd_ = -1;
    std::string shownName_;
};

size_t writeAll(int fd, const char* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

PageReader::PageReader(std::string_view excludeExts, std::function<void()> letUiRun)
    : readBuffer_(kReadBufferSize), excludedExtensions_(FromCommaText(excludeExts)), letUiRun_(std::move(letUiRun))
{
}

void PageReader::letUiRun() const
{
    if (letUiRun_)
        letUiRun_();
}

bool PageReader::IsExcluded(const std::string& path, const std::string& cachePath,
                            const std::vector<std::string>& excludeMasks) const
{
    std::string_view name = path;
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    size_t dot = name.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    for (const std::string& excluded : excludedExtensions_)
        if (extension.size() == excluded.size() + 1 && extension[0] == '.' && extension.substr(1) == excluded)
            return true;
    for (const std::string& mask : excludeMasks)
        if (MatchesMask(path, cachePath + mask))
            return true;
    return false;
}

CacheFileIdentity PageReader::IdentifyCacheFile(const std::string& path, const std::string& cachePath,
                                                const std::vector<std::string>& excludeMasks,
                                                const CacheNaming& naming) const
{
    CacheFileIdentity identity;
    if (IsExcluded(path, cachePath, excludeMasks))
        return identity;
    identity.url = naming.FileName2Url(cachePath, path);
    identity.crc = UrlCrc(identity.url);
    identity.included = true;
    return identity;
}

long long PageReader::FindTextInFile(const std::string& path, std::string_view pattern)
{
    PageFile file(path);
    return findText(file, pattern);
}

long long PageReader::findText(PageFile& page, std::string_view pattern)
{
    if (pattern.empty() || page.path.empty())
        return -1;
    ReadOnlyFile& file = page.get();
    const CaseFreePattern upperPattern(pattern);
    const long long total = file.size();
    long long remaining = total;
    size_t chunk = std::min(std::max(kFirstSearchChunk, 2 * upperPattern.size()), kChunkSize);
    while (remaining > 0) {
        const long long position = total - remaining;
        size_t wanted = remaining <= static_cast<long long>(chunk) ? static_cast<size_t>(remaining) : chunk;
        chunk = std::min(chunk * 4 + 3, kChunkSize);
        size_t got = 0;
        const char* text = readBuffer_.data();
        if (position == 0) {
            text = page.firstChunk(wanted, got);
        } else {
            got = file.readAt(readBuffer_.data(), wanted, position);
            readBuffer_[got] = '\0';
        }
        if (long long hit = upperPattern.findIn(text, got); hit >= 0)
            return position + hit;
        remaining -= static_cast<long long>(got);
        // A file that shrank under us, or a pattern as long as a chunk,
        // would otherwise never let the loop end.
        if (got <= upperPattern.size())
            break;
        // Step back by the pattern's length so that an occurrence across the
        // chunk border is seen by the next chunk.
        if (remaining > 0)
            remaining += static_cast<long long>(upperPattern.size());
    }
    return -1;
}

std::string PageReader::ReadTextRange(const std::string& path, long long start, long long end)
{
    PageFile file(path);
    return readRange(file, start, end);
}

std::string PageReader::readRange(PageFile& page, long long start, long long end)
{
    ReadOnlyFile& file = page.get();
    const std::string& path = page.path;
    long long last = std::min(end, file.size() - 1);
    if (start < 0 || last < start)
        throw std::out_of_range("cannot read the bytes from " + std::to_string(start) + " to " +
                                std::to_string(last) + " of " + path);
    // A title longer than the buffer is cut there rather than overrunning it.
    size_t wanted = static_cast<size_t>(std::min<long long>(last - start, kChunkSize));
    if (auto bytes = page.chunkBytes(start, wanted))
        return CleanPageText(*bytes);
    size_t got = file.readAt(readBuffer_.data(), wanted, start);
    return CleanPageText(std::string_view(readBuffer_.data(), got));
}

void PageReader::GunzipToFile(const std::string& source, const std::string& target)
{
    int fd = ::open(fsPath(target).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno("cannot create the decompressed copy " + target);
    // Truncating an empty file is skipped: on ext4 a truncation makes the
    // close wait for the data to reach the disk.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "cannot empty the decompressed copy " + target);
    }
    try {
        gunzipInto(source, fd, target);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throwErrno("cannot close the decompressed copy " + target);
}

void PageReader::gunzipInto(const std::string& source, int fd, const std::string& targetName)
{
    RegularFile sourceFile(source);
    int gzFd = ::fcntl(sourceFile.fd(), F_DUPFD_CLOEXEC, 0);
    gzFile gz = gzFd < 0 ? nullptr : ::gzdopen(gzFd, "rb");
    if (!gz) {
        if (gzFd >= 0)
            ::close(gzFd);
        throwErrno("cannot read " + source);
    }
    struct GzCloser {
        gzFile gz;
        ~GzCloser() { ::gzclose_r(gz); }
    } closeGz{gz};
    ::gzbuffer(gz, 128 * 1024);

    std::uint64_t written = 0;
    for (;;) {
        int got = ::gzread(gz, readBuffer_.data(), static_cast<unsigned>(kReadBufferSize));
        if (got < 0) {
            // Damaged data ends the copy like its end; a failing read of the
            // cache file is a failure that may pass.
            int code = 0;
            ::gzerror(gz, &code);
            if (code == Z_ERRNO)
                throwErrno("cannot read " + source);
            break;
        }
        if (got == 0)
            break;
        size_t wanted = static_cast<size_t>(got);
        bool limitReached = written + wanted > kMaxDecompressedSize;
        if (limitReached)
            wanted = static_cast<size_t>(kMaxDecompressedSize - written);
        size_t done = writeAll(fd, readBuffer_.data(), wanted);
        written += done;
        if (done < wanted)
            throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                    "cannot write the decompressed copy " + targetName);
        if (limitReached)
            throw std::runtime_error("decompression stopped after " + std::to_string(kMaxDecompressedSize >> 20) +
                                     " MiB of output");
    }
}

namespace {

// A failure of the file system (an I/O error, no space for the copy, no
// permission, a file moved away) may pass; a page whose content did not
// reach the reader must be read again later rather than stored untitled.
bool mayPass(const std::exception& failure)
{
    return dynamic_cast<const std::system_error*>(&failure) || dynamic_cast<const NotRegularFile*>(&failure);
}

}  // namespace

std::string PageReader::ReadPageTitle(const std::string& path, bool compressed)
{
    return TryReadPageTitle(path, compressed).value_or(std::string());
}

std::optional<std::string> PageReader::TryReadPageTitle(const std::string& path, bool compressed)
{
    TitleRead read;
    if (!compressed) {
        PageFile page(path);
        readTitle(path, page, read);
    } else {
        readCompressedTitle(path, read);
    }
    if (read.unreadable)
        return std::nullopt;
    return read.title;
}

void PageReader::readCompressedTitle(const std::string& path, TitleRead& read)
{
    letUiRun();
    std::optional<UnnamedCopy> copy;
    try {
        copy.emplace();
        gunzipInto(path, copy->fd(), copy->shownName());
    } catch (const std::exception& e) {
        read.unreadable = read.unreadable || mayPass(e);
        LogError("005", e.what(), Msg("Msg.Error005") + " <" + path + ">");
    }
    // A copy that could not be made or written whole is not searched: the
    // page is read again later. A copy stopped at its size limit is.
    if (!read.unreadable) {
        PageFile page(copy->fd(), copy->shownName());
        readTitle(path, page, read);
    }
    letUiRun();
    copy.reset();  // the copy vanishes with its descriptor
    letUiRun();
}

void PageReader::readTitle(const std::string& cacheFile, PageFile& page, TitleRead& read)
{
    const std::string where = " <" + cacheFile + ">|<" + page.path + ">";
    auto logFailure = [&](const char* code, const std::exception& e, const std::string& context) {
        read.unreadable = read.unreadable || mayPass(e);
        LogError(code, e.what(), context);
    };
    long long start = 0;
    try {
        start = findText(page, kTitleTag);
    } catch (const std::exception& e) {
        // A file that cannot be read fails every later step the same way:
        // one event, one log line.
        logFailure("006", e, Msg("Msg.Error006") + where);
        return;
    }
    if (start == -1)
        return;
    letUiRun();
    long long end = 0;
    try {
        end = findText(page, kTitleEndTag);
    } catch (const std::exception& e) {
        logFailure("007", e, Msg("Msg.Error006") + where + ".");
        return;
    }
    if (end == -1)
        return;

    std::string& title = read.title;
    try {
        letUiRun();
        title = readRange(page, start + static_cast<long long>(kTitleTag.size()), end);
        std::string charset = readCharset(page);
        if (contains(latinUpper(charset), "UTF") && contains(charset, "8"))
            title = Utf8ToAnsi(title);
        else if (namesKoi8r(charset))
            title = throughCodePage(TranslateCodePage(title));
    } catch (const std::exception& e) {
        logFailure("008", e, Msg("Msg.Error008") + where + ".");
    }
}

// The charset the page declares: the text after the first "charset=" up to
// the next double quote (a leading quote skipped), within 100 bytes; empty
// when there is none.
std::string PageReader::readCharset(PageFile& searched)
{
    letUiRun();
    long long at = findText(searched, kCharsetTag);
    if (at == -1)
        return {};
    letUiRun();
    long long valueStart = at + static_cast<long long>(kCharsetTag.size());
    std::string charset = readRange(searched, valueStart, valueStart + kCharsetLength);
    if (!charset.empty() && (charset.front() == '"' || charset.front() == '\''))
        charset.erase(0, 1);
    size_t quote = charset.find('"');
    if (quote == std::string::npos)
        return {};
    return charset.substr(0, quote);
}

}  // namespace tw
