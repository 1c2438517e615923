#include "urlcvt/CacheLayout.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tw::urlcvt {
namespace {

constexpr char kEscape = '#';
constexpr std::string_view kDirMarker = "#";
constexpr std::string_view kContinues = "#+";
constexpr std::string_view kIndexLeaf = "#index";
constexpr std::string_view kNoSlashLeaf = "#noslash";
constexpr std::string_view kDefaultScheme = "http";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument(why); }

constexpr bool needsEscapeByRule(unsigned char b)
{
    return b == kEscape || b == ' ' || b == '/' || b < 0x20 || b >= 0x7F;
}

constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = needsEscapeByRule(static_cast<unsigned char>(b));
    return table;
}();

bool needsEscape(unsigned char b) { return kNeedsEscape[b]; }

// The mappings append into texts given to them instead of making a text
// per step.
void appendEscaped(std::string& out, std::string_view text)
{
    size_t plain = 0;  // start of the bytes that stand as they are
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (!needsEscape(b))
            continue;
        out.append(text.substr(plain, i - plain));
        const char escaped[] = {kEscape, kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
        out.append(escaped, sizeof escaped);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reverse of appendEscaped(); any "#" that does not start an escape
// fails.
void appendUnescaped(std::string& out, std::string_view text)
{
    for (size_t i = 0;;) {
        size_t mark = text.find(kEscape, i);
        out.append(text.substr(i, mark - i));
        if (mark == std::string_view::npos)
            return;
        int high = mark + 1 < text.size() ? hexValue(text[mark + 1]) : -1;
        int low = mark + 2 < text.size() ? hexValue(text[mark + 2]) : -1;
        if (high < 0 || low < 0)
            fail("stray \"#\" in a cache file name");
        if (high == 0 && low == 0)
            fail("a zero byte in a cache file name");  // no URL holds one
        out += static_cast<char>(high * 16 + low);
        i = mark + 3;
    }
}

// "." and ".." name no file of their own.
void appendName(std::string& out, std::string_view name)
{
    if (name == "." || name == "..") {
        out.append("#2E");
        name.remove_prefix(1);
    }
    out.append(name);
}

bool isSchemeChar(char c, bool first)
{
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (!isSchemeChar(scheme[i], i == 0))
            return false;
    return true;
}

// The root without its closing "/" (the layout puts one after it).
std::string_view rootWithoutSlash(std::string_view cacheRoot)
{
    if (cacheRoot.empty())
        fail("the cache root is empty");
    if (cacheRoot.back() == '/')
        cacheRoot.remove_suffix(1);
    return cacheRoot;
}

// Cuts an escaped text into pieces of at most kMaxPieceLength bytes, never
// inside an escape: all pieces but the last become "continues" folders.
void appendPieces(std::string& path, std::string_view escaped, bool isFolder)
{
    while (escaped.size() > kMaxPieceLength) {
        size_t cut = kMaxPieceLength;
        if (escaped[cut - 1] == kEscape)
            cut -= 1;
        else if (escaped[cut - 2] == kEscape)
            cut -= 2;
        path.append(escaped.substr(0, cut));
        path.append(kContinues);
        path += '/';
        escaped.remove_prefix(cut);
    }
    if (isFolder) {
        path.append(escaped);
        path.append(kDirMarker);
        path += '/';
    } else {
        appendName(path, escaped);
    }
}

void appendSiteName(std::string& path, std::string_view scheme, std::string_view authority, std::string& scratch)
{
    scratch.clear();
    appendEscaped(scratch, authority);
    size_t start = path.size();
    appendName(path, scratch);
    if (scheme != kDefaultScheme) {
        path += " (";
        path.append(scheme);
        path += ')';
    }
    if (path.size() - start > kMaxNameLength)
        fail("the site name is longer than " + std::to_string(kMaxNameLength) + " bytes");
}

struct SplitUrl {
    std::string_view scheme;
    std::string_view authority;
    std::string_view rest;  // from the first "/" or "?" after the authority
};

SplitUrl splitUrl(std::string_view url)
{
    size_t sep = url.find("://");
    if (sep == std::string_view::npos)
        fail("not a URL: no \"://\"");
    SplitUrl parts;
    parts.scheme = url.substr(0, sep);
    if (!isValidScheme(parts.scheme))
        fail("not a URL: bad scheme");
    std::string_view afterScheme = url.substr(sep + 3);
    // (find_first_of would search the two marks once per byte)
    size_t authorityEnd = 0;
    while (authorityEnd < afterScheme.size() && afterScheme[authorityEnd] != '/' && afterScheme[authorityEnd] != '?')
        ++authorityEnd;
    if (authorityEnd == afterScheme.size())
        authorityEnd = std::string_view::npos;
    parts.authority = afterScheme.substr(0, authorityEnd);
    parts.rest = authorityEnd == std::string_view::npos ? std::string_view() : afterScheme.substr(authorityEnd);
    if (parts.authority.empty())
        fail("not a URL: no host");
    return parts;
}

// Appends the file of `url` relative to the cache root to `path`;
// `scratch` holds each escaped name on its way.
void appendRelativeFileOf(std::string& path, std::string_view url, std::string& scratch)
{
    SplitUrl parts = splitUrl(url);
    appendSiteName(path, parts.scheme, parts.authority, scratch);
    path += '/';

    scratch.clear();
    if (parts.rest.empty() || parts.rest.front() == '?') {
        scratch.append(kNoSlashLeaf);
        appendEscaped(scratch, parts.rest);
        appendPieces(path, scratch, false);
        return;
    }
    size_t queryStart = parts.rest.find('?');
    std::string_view pathPart = parts.rest.substr(1, queryStart == std::string_view::npos ? queryStart : queryStart - 1);
    std::string_view query = queryStart == std::string_view::npos ? std::string_view() : parts.rest.substr(queryStart);

    size_t segmentStart = 0;
    for (size_t slash; (slash = pathPart.find('/', segmentStart)) != std::string_view::npos;
         segmentStart = slash + 1) {
        scratch.clear();
        appendEscaped(scratch, pathPart.substr(segmentStart, slash - segmentStart));
        appendPieces(path, scratch, true);
    }
    scratch.clear();
    appendEscaped(scratch, pathPart.substr(segmentStart));
    appendEscaped(scratch, query);
    appendPieces(path, scratch.empty() ? kIndexLeaf : std::string_view(scratch), false);
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The names of a relative path, after checking that none is empty.
class Names {
public:
    explicit Names(std::string_view relative) : rest_(relative)
    {
        if (relative.empty() || relative.front() == '/' || relative.back() == '/' ||
            relative.find("//") != std::string_view::npos)
            fail("empty name in the cache file path");
    }
    bool next(std::string_view& name)
    {
        if (done_)
            return false;
        size_t slash = rest_.find('/');
        name = rest_.substr(0, slash);
        done_ = slash == std::string_view::npos;
        rest_.remove_prefix(done_ ? rest_.size() : slash + 1);
        return true;
    }
    bool atEnd() const { return done_; }

private:
    std::string_view rest_;
    bool done_ = false;
};

void appendSite(std::string_view site, std::string& url)
{
    std::string_view scheme = kDefaultScheme;
    size_t mark = site.find(" (");
    if (mark != std::string_view::npos) {
        if (site.back() != ')')
            fail("bad site name");
        scheme = site.substr(mark + 2, site.size() - mark - 3);
        site = site.substr(0, mark);
    }
    url.append(scheme);
    url.append("://");
    appendUnescaped(url, site);
}

// `pending` gathers the escaped pieces of a name cut into folders.
void appendUrlOfRelative(std::string& url, std::string_view relative, std::string& pending)
{
    Names names(relative);
    std::string_view name;
    names.next(name);
    if (names.atEnd())
        fail("not a page of a site");
    appendSite(name, url);

    pending.clear();
    while (names.next(name)) {
        bool last = names.atEnd();
        if (endsWith(name, kContinues)) {
            pending.append(name.substr(0, name.size() - kContinues.size()));
            continue;
        }
        if (endsWith(name, kDirMarker)) {
            if (last)
                fail("a folder name where the page name should be");
            pending.append(name.substr(0, name.size() - kDirMarker.size()));
            url += '/';
            appendUnescaped(url, pending);
            pending.clear();
            continue;
        }
        if (!last)
            fail("a page name where a folder name should be");
        pending.append(name);
    }
    if (pending == kIndexLeaf) {
        url += '/';
    } else if (pending.compare(0, kNoSlashLeaf.size(), kNoSlashLeaf) == 0) {
        appendUnescaped(url, std::string_view(pending).substr(kNoSlashLeaf.size()));
    } else {
        url += '/';
        appendUnescaped(url, pending);
    }
}

}  // namespace

std::string UrlToCacheFile(std::string_view cacheRoot, std::string_view url)
{
    // A URL that maps to no file is the failure told before an empty root.
    std::string relative, scratch;
    appendRelativeFileOf(relative, url, scratch);
    std::string path(rootWithoutSlash(cacheRoot));
    path += '/';
    return path + relative;
}

void CacheFileToUrl(std::string& url, std::string_view cacheRoot, std::string_view path)
{
    url.clear();
    std::string_view root = rootWithoutSlash(cacheRoot);
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        fail("the file is not under the cache root");
    std::string_view relative = path.substr(root.size() + 1);
    // The mapping runs once per cache file in a scan: its texts on the way
    // keep their room from one call to the next.
    struct Buffers {
        std::string scratch, canonical;
    };
    thread_local Buffers buffers;
    appendUrlOfRelative(url, relative, buffers.scratch);
    // Only names the mapping itself makes are accepted: anything else (an
    // escape in lower case, a needless escape, a piece cut elsewhere) would
    // give a second file for the same URL.
    std::string& canonical = buffers.canonical;
    canonical.clear();
    try {
        appendRelativeFileOf(canonical, url, buffers.scratch);
    } catch (const std::invalid_argument&) {
        fail("not a cache file name");
    }
    if (canonical != relative)
        fail("not a cache file name");
}

}  // namespace tw::urlcvt
