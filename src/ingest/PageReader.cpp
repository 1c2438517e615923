#include "ingest/PageReader.h"

#include "common/RegularFile.h"
#include "common/Text.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/HtmlTitle.h"
#include "ingest/MaskMatcher.h"
#include "ingest/PageCharset.h"
#include "ingest/PageText.h"
#include "ingest/UrlCrc.h"
#include "lang/MessageCatalogue.h"
#include "platform/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace tw {
namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Most titles stand in the first few kilobytes; later reads grow, so that a
// long page without a title costs few calls.
constexpr size_t kFirstChunk = 1024;
constexpr size_t kLargestChunk = 1 << 20;

// Up to `count` bytes at `offset`; fewer only at the end of the file.
size_t readAt(int fd, char* buffer, size_t count, long long offset, const std::string& path)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("cannot read " + path);
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// A thread keeps one decompressor for the compressed pages it reads in
// turn: starting one costs about as much as decompressing a page's first
// kilobyte.
class KeptInflater {
public:
    ~KeptInflater()
    {
        if (ready_)
            ::inflateEnd(&zip_);
    }

    // Nothing while another page of this thread holds it.
    z_stream* take()
    {
        if (busy_)
            return nullptr;
        if (!ready_) {
            zip_ = {};
            if (::inflateInit2(&zip_, 16 + MAX_WBITS) != Z_OK)
                return nullptr;
            ready_ = true;
        } else if (::inflateReset(&zip_) != Z_OK) {
            return nullptr;
        }
        // The input of the last page is no part of this one.
        zip_.next_in = nullptr;
        zip_.avail_in = 0;
        busy_ = true;
        return &zip_;
    }
    void giveBack() { busy_ = false; }

private:
    z_stream zip_{};
    bool ready_ = false;
    bool busy_ = false;
};

thread_local KeptInflater keptInflater;

// The bytes of a page read so far, from the start, grown on demand: from
// the file itself, or decompressed from a gzip file in memory. A file
// marked compressed that lacks the gzip signature is read as it is.
class PageBytes {
public:
    PageBytes(int fd, const std::string& path, bool compressed, std::function<void()> letUiRun)
        : fd_(fd), path_(path), letUiRun_(std::move(letUiRun))
    {
        if (compressed) {
            char magic[2] = {};
            if (readAt(fd_, magic, 2, 0, path_) == 2 && magic[0] == '\x1f' && magic[1] == '\x8b')
                startInflating();
        }
    }
    ~PageBytes()
    {
        if (inflating_)
            finishInflating();
    }
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;

    std::string_view bytes() const { return {data_.get(), size_}; }
    bool compressed() const { return inflating_ || zipEnded_; }
    // The page went on past kMaxPageBytes (after decompression).
    bool limitReached() const { return limitReached_; }

    // Appends the next part; false at the end of the page (or of what is
    // looked at). Throws std::system_error when the file cannot be read.
    bool more()
    {
        if (ended_)
            return false;
        if (size_ > 0 && letUiRun_)
            letUiRun_();
        size_t wanted = std::min(kLargestChunk, std::max(kFirstChunk, size_));
        if (size_ + wanted > PageReader::kMaxPageBytes) {
            wanted = PageReader::kMaxPageBytes - size_;
            if (wanted == 0) {
                limitReached_ = !atEndOfInput();
                ended_ = true;
                return false;
            }
        }
        reserve(size_ + wanted);
        size_t got = compressed() ? inflateInto(data_.get() + size_, wanted)
                                  : readAt(fd_, data_.get() + size_, wanted, static_cast<long long>(size_), path_);
        size_ += got;
        if (got < wanted)
            ended_ = true;
        return got > 0;
    }

private:
    void reserve(size_t size)
    {
        if (size <= capacity_)
            return;
        size_t capacity = std::max(size, capacity_ * 2);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    void startInflating()
    {
        stream_ = keptInflater.take();
        if (!stream_) {
            ownZip_ = {};
            if (::inflateInit2(&ownZip_, 16 + MAX_WBITS) != Z_OK)
                throw std::runtime_error("cannot start decompressing " + path_);
            stream_ = &ownZip_;
        }
        inflating_ = true;
        input_ = std::make_unique_for_overwrite<unsigned char[]>(kInputChunk);
    }

    bool atEndOfInput()
    {
        if (!compressed()) {
            char probe = 0;
            return readAt(fd_, &probe, 1, static_cast<long long>(size_), path_) == 0;
        }
        return zipEnded_ || (stream_->avail_in == 0 && inputEnded_);
    }

    // Up to `wanted` decompressed bytes; fewer only at the end of the data.
    // Damaged data ends the page like its end; a gzip member followed by
    // another goes on with it, anything else after it is ignored.
    size_t inflateInto(char* out, size_t wanted)
    {
        size_t produced = 0;
        while (produced < wanted && !zipEnded_) {
            if (stream_->avail_in == 0) {
                if (inputEnded_)
                    break;
                size_t got = readAt(fd_, reinterpret_cast<char*>(input_.get()), kInputChunk, inputOffset_, path_);
                inputOffset_ += static_cast<long long>(got);
                inputEnded_ = got < kInputChunk;
                stream_->next_in = input_.get();
                stream_->avail_in = static_cast<uInt>(got);
                if (got == 0)
                    break;
            }
            stream_->next_out = reinterpret_cast<Bytef*>(out + produced);
            stream_->avail_out = static_cast<uInt>(wanted - produced);
            int result = ::inflate(stream_, Z_NO_FLUSH);
            produced = wanted - stream_->avail_out;
            if (result == Z_STREAM_END) {
                if (!nextMemberFollows())
                    finishInflating();
                else
                    ::inflateReset(stream_);
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                finishInflating();
            }
        }
        return produced;
    }

    bool nextMemberFollows()
    {
        if (stream_->avail_in == 0 && !inputEnded_) {
            size_t got = readAt(fd_, reinterpret_cast<char*>(input_.get()), kInputChunk, inputOffset_, path_);
            inputOffset_ += static_cast<long long>(got);
            inputEnded_ = got < kInputChunk;
            stream_->next_in = input_.get();
            stream_->avail_in = static_cast<uInt>(got);
        }
        return stream_->avail_in >= 2 && stream_->next_in[0] == 0x1f && stream_->next_in[1] == 0x8b;
    }

    void finishInflating()
    {
        if (stream_ == &ownZip_)
            ::inflateEnd(&ownZip_);
        else
            keptInflater.giveBack();
        inflating_ = false;
        zipEnded_ = true;
    }

    static constexpr size_t kInputChunk = 64 * 1024;

    int fd_;
    const std::string& path_;
    std::function<void()> letUiRun_;
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool ended_ = false;
    bool limitReached_ = false;

    z_stream* stream_ = nullptr;  // the thread's kept one, or ownZip_
    z_stream ownZip_{};
    bool inflating_ = false;
    bool zipEnded_ = false;
    std::unique_ptr<unsigned char[]> input_;
    long long inputOffset_ = 0;
    bool inputEnded_ = false;
};

// A failure of the file system (an I/O error, no permission, a file moved
// away) may pass; a page whose content did not reach the reader must be
// read again later rather than stored untitled.
bool mayPass(const std::exception& failure)
{
    return dynamic_cast<const std::system_error*>(&failure) || dynamic_cast<const NotRegularFile*>(&failure);
}

// The page's text as the title search sees it: its bytes (after a
// byte-order mark), and their UTF-8 form for the parser, in the encoding a
// browser would choose.
class PageText {
public:
    PageText(PageBytes& page, std::string_view httpCharset) : page_(page)
    {
        page_.more();
        encoding_ = DeclaredEncoding(page_.bytes(), httpCharset, bomLength_);
        if (encoding_ && !encoding_->asciiCompatible) {
            // Tags cannot be found in these bytes: the whole page is
            // decoded first.
            while (page_.more()) {
            }
            whole_ = DecodeToUtf8(page_.bytes().substr(bomLength_), *encoding_);
            decoded_ = true;
        }
    }

    TitleSource source()
    {
        return {[this] { return text(); }, [this] { return !decoded_ && page_.more(); },
                [this](size_t from, size_t to) { return utf8Of(from, to); }};
    }

private:
    std::string_view text() const
    {
        return decoded_ ? std::string_view(whole_) : page_.bytes().substr(std::min(bomLength_, page_.bytes().size()));
    }

    // A part that starts at a tag's "<" decodes alone: in the encodings
    // whose bytes are searched for tags, no character's bytes hold a "<".
    std::string_view utf8Of(size_t from, size_t to)
    {
        std::string_view bytes = text().substr(0, to);
        if (!decoded_ && !encoding_) {
            // Undeclared: guessed from the start of the page and the title's
            // surroundings.
            std::string sample(bytes.substr(0, kDetectionBytes));
            if (bytes.size() > kDetectionBytes)
                sample.append(bytes.substr(bytes.size() - std::min<size_t>(bytes.size() - kDetectionBytes, 4096)));
            encoding_ = GuessEncoding(sample);
        }
        bytes = bytes.substr(std::min(from, bytes.size()));
        if (decoded_ || encoding_->name == "UTF-8")
            return bytes;
        converted_ = DecodeToUtf8(bytes, *encoding_);
        return converted_;
    }

    PageBytes& page_;
    std::optional<PageEncoding> encoding_;
    size_t bomLength_ = 0;
    bool decoded_ = false;
    std::string whole_;
    std::string converted_;
};

}  // namespace

PageReader::PageReader(std::string_view excludeExts, std::function<void()> letUiRun)
    : excludedExtensions_(FromCommaText(excludeExts)), letUiRun_(std::move(letUiRun))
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
    // Every file of a scan comes here: the last "/" and "." are searched
    // for with memrchr rather than byte by byte.
    std::string_view name = path;
    if (const void* slash = ::memrchr(name.data(), '/', name.size()))
        name.remove_prefix(static_cast<const char*>(slash) - name.data() + 1);
    const void* dot = ::memrchr(name.data(), '.', name.size());
    std::string_view extension =
        dot ? name.substr(static_cast<const char*>(dot) - name.data()) : std::string_view();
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

std::string PageReader::ReadPageTitle(const std::string& path, bool compressed)
{
    return TryReadPageTitle(path, compressed).value_or(std::string());
}

std::optional<std::string> PageReader::TryReadPageTitle(const std::string& path, bool compressed)
{
    std::optional<RegularFile> file;
    try {
        file.emplace(path);
    } catch (const std::exception& e) {
        LogError("006", e.what(), Msg("Msg.Error006") + " <" + path + ">");
        return mayPass(e) ? std::nullopt : std::optional<std::string>(std::string());
    }
    return TryReadPageTitle(file->fd(), path, compressed, RecordedCharset(file->fd()));
}

std::optional<std::string> PageReader::TryReadPageTitle(int fd, const std::string& path, bool compressed,
                                                        std::string_view httpCharset)
{
    const std::string where = " <" + path + ">";
    std::optional<PageBytes> page;
    try {
        page.emplace(fd, path, compressed, letUiRun_);
    } catch (const std::exception& e) {
        LogError("005", e.what(), Msg("Msg.Error005") + where);
        return mayPass(e) ? std::nullopt : std::optional<std::string>(std::string());
    }
    std::optional<std::string> raw;
    try {
        PageText text(*page, httpCharset);
        raw = FindRawTitle(text.source());
    } catch (const TitleTooCostly& e) {
        LogError("008", e.what(), Msg("Msg.Error008") + where);
    } catch (const std::exception& e) {
        const char* code = page->compressed() ? "005" : "006";
        LogError(code, e.what(), Msg(page->compressed() ? "Msg.Error005" : "Msg.Error006") + where);
        if (mayPass(e))
            return std::nullopt;
    }
    if (!raw && page->limitReached() && page->compressed())
        LogError("005", "decompression stopped after " + std::to_string(kMaxPageBytes >> 20) + " MiB of output",
                 Msg("Msg.Error005") + where);
    if (!raw)
        return std::string();
    letUiRun();
    return CleanTitle(*raw);
}

}  // namespace tw
