#include "urlcvt/CacheLayout.h"

#include <stdexcept>
#include <vector>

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

bool needsEscape(unsigned char b)
{
    return b == kEscape || b == ' ' || b == '/' || b < 0x20 || b >= 0x7F;
}

std::string escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char b : text) {
        if (needsEscape(b)) {
            out += kEscape;
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

int hexValue(char c)
{
    size_t pos = kHexDigits.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The reverse of escape(); any "#" that does not start an escape fails.
std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            out += text[i];
            continue;
        }
        int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            fail("stray \"#\" in a cache file name");
        if (high == 0 && low == 0)
            fail("a zero byte in a cache file name");  // no URL holds one
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// "." and ".." name no file of their own.
std::string protectDots(std::string name)
{
    if (name == "." || name == "..")
        name.replace(0, 1, "#2E");
    return name;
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

std::string normalizedRoot(std::string_view cacheRoot)
{
    if (cacheRoot.empty())
        fail("the cache root is empty");
    std::string root(cacheRoot);
    if (root.back() != '/')
        root += '/';
    return root;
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
        path.append(protectDots(std::string(escaped)));
    }
}

std::string siteName(std::string_view scheme, std::string_view authority)
{
    std::string site = protectDots(escape(authority));
    if (scheme != kDefaultScheme) {
        site += " (";
        site.append(scheme);
        site += ')';
    }
    if (site.size() > kMaxNameLength)
        fail("the site name is longer than " + std::to_string(kMaxNameLength) + " bytes");
    return site;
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
    size_t authorityEnd = afterScheme.find_first_of("/?");
    parts.authority = afterScheme.substr(0, authorityEnd);
    parts.rest = authorityEnd == std::string_view::npos ? std::string_view() : afterScheme.substr(authorityEnd);
    if (parts.authority.empty())
        fail("not a URL: no host");
    return parts;
}

std::string relativeFileOf(std::string_view url)
{
    SplitUrl parts = splitUrl(url);
    std::string path = siteName(parts.scheme, parts.authority);
    path += '/';

    if (parts.rest.empty() || parts.rest.front() == '?') {
        appendPieces(path, std::string(kNoSlashLeaf) + escape(parts.rest), false);
        return path;
    }
    size_t queryStart = parts.rest.find('?');
    std::string_view pathPart = parts.rest.substr(1, queryStart == std::string_view::npos ? queryStart : queryStart - 1);
    std::string_view query = queryStart == std::string_view::npos ? std::string_view() : parts.rest.substr(queryStart);

    size_t segmentStart = 0;
    for (size_t slash; (slash = pathPart.find('/', segmentStart)) != std::string_view::npos; segmentStart = slash + 1)
        appendPieces(path, escape(pathPart.substr(segmentStart, slash - segmentStart)), true);

    std::string leaf = escape(pathPart.substr(segmentStart)) + escape(query);
    appendPieces(path, leaf.empty() ? std::string(kIndexLeaf) : leaf, false);
    return path;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string_view> splitNames(std::string_view relative)
{
    std::vector<std::string_view> names;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string_view::npos; start = slash + 1)
        names.push_back(relative.substr(start, slash - start));
    names.push_back(relative.substr(start));
    for (std::string_view name : names)
        if (name.empty())
            fail("empty name in the cache file path");
    return names;
}

void parseSite(std::string_view site, std::string& url)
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
    url.append(unescape(site));
}

std::string urlOfRelative(std::string_view relative)
{
    std::vector<std::string_view> names = splitNames(relative);
    if (names.size() < 2)
        fail("not a page of a site");
    std::string url;
    parseSite(names[0], url);

    std::string pending;  // escaped pieces of a name cut into folders
    for (size_t i = 1; i < names.size(); ++i) {
        std::string_view name = names[i];
        bool last = i + 1 == names.size();
        if (endsWith(name, kContinues)) {
            pending.append(name.substr(0, name.size() - kContinues.size()));
            continue;
        }
        if (endsWith(name, kDirMarker)) {
            if (last)
                fail("a folder name where the page name should be");
            pending.append(name.substr(0, name.size() - kDirMarker.size()));
            url += '/';
            url.append(unescape(pending));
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
        url.append(unescape(std::string_view(pending).substr(kNoSlashLeaf.size())));
    } else {
        url += '/';
        url.append(unescape(pending));
    }
    return url;
}

}  // namespace

std::string UrlToCacheFile(std::string_view cacheRoot, std::string_view url)
{
    return normalizedRoot(cacheRoot) + relativeFileOf(url);
}

std::string CacheFileToUrl(std::string_view cacheRoot, std::string_view path)
{
    std::string root = normalizedRoot(cacheRoot);
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        fail("the file is not under the cache root");
    std::string_view relative = path.substr(root.size());
    std::string url = urlOfRelative(relative);
    // Only names the mapping itself makes are accepted: anything else (an
    // escape in lower case, a needless escape, a piece cut elsewhere) would
    // give a second file for the same URL.
    std::string canonical;
    try {
        canonical = relativeFileOf(url);
    } catch (const std::invalid_argument&) {
        fail("not a cache file name");
    }
    if (canonical != relative)
        fail("not a cache file name");
    return url;
}

}  // namespace tw::urlcvt
