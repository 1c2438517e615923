#pragma once
// Handing a page address or a cache file to the external browser: the
// program named by BrowserFileName gets the target as its one argument
// (never through a shell, so blanks and shell characters stay literal);
// without one, addresses go to the desktop's default handler and cache
// files cannot be opened.
#include <string>

namespace tw {

struct ExternalLaunch {
    enum class Kind { Program, DefaultHandler, NeedBrowser, Refused };
    Kind kind = Kind::DefaultHandler;
    std::string program;   // Kind::Program: BrowserFileName, trimmed
    std::string argument;  // the target
};

// A target that begins with `cachePath` (letter case ignored) is a cache
// file.
bool IsCacheFileTarget(const std::string& target, const std::string& cachePath);

// A cache file behind a link that leads out of the cache is Refused.
ExternalLaunch PlanExternalLaunch(const std::string& target, const std::string& cachePath,
                                  const std::string& browserFileName);

}  // namespace tw
