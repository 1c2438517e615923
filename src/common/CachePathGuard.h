#pragma once
// Every path the program derives from a URL, an explorer entry, the status
// bar or a queue file is acted on through the cache root's descriptor and
// resolved beneath it, so that neither ".." nor a symbolic link can lead the
// program out of the cache. A link that stays inside is followed; a path
// that leads out is refused with kLeavesCache. The root itself is opened as
// configured (it may be a link: that is the user's choice).
#include "common/UniqueFd.h"

#include <cerrno>
#include <optional>
#include <string>

namespace tw {

// The error of a path that leads out of the cache.
inline constexpr int kLeavesCache = EXDEV;

// An entry of the cache as the *at calls want it: its folder, opened
// inside the cache, and its last name there (file-system bytes).
struct CachePlace {
    UniqueFd folder;
    std::string name;
};

class CachePathGuard {
public:
    // `cachePath` is code-page text (CachePath).
    explicit CachePathGuard(const std::string& cachePath);

    // False when the cache root cannot be opened; every call then fails.
    bool isOpen() const { return static_cast<bool>(root_); }
    int rootFd() const { return root_.get(); }
    // CachePath, normalised: ends in "/".
    const std::string& cachePath() const { return cachePath_; }

    // `path` below the root as file-system bytes ("" for the root itself);
    // nothing when its text does not begin with the root.
    std::optional<std::string> Relative(const std::string& path) const;

    // The folder that holds `path` and its last name; 0 or an errno value
    // (kLeavesCache when the path leads out, EINVAL for the root itself or
    // a last name of "." or ".."). The last name is not resolved, so a link
    // there is acted on as the link.
    int Locate(const std::string& path, CachePlace& place) const;

    // Opens `path` itself with open(2) `flags` (O_CLOEXEC is added); 0 or
    // an errno value as for Locate. O_NOFOLLOW refuses a link at the end.
    int Open(const std::string& path, int flags, UniqueFd& fd) const;

private:
    int openBeneathRoot(const std::string& relative, int flags, UniqueFd& fd) const;
    bool insideRoot(int fd) const;

    std::string cachePath_;
    std::string rootReal_;  // the root's real path, ends in "/"
    UniqueFd root_;
};

// The text that says why a path was refused: for kLeavesCache "the path
// leads out of the cache", else the system's text.
std::string CacheRefusalText(int error);

}  // namespace tw
