/*
 * Decides how a target goes to the external browser: a prefix test marks cache files, and the plan
 * picks a program, the default handler, a request for a browser, or a refusal.
 */
#include "viewer/ExternalBrowser.h"

#include "common/CachePathGuard.h"
#include "common/Text.h"
#include "platform/CodePage.h"

#include <fcntl.h>

namespace tw {

bool IsCacheFileTarget(const std::string& target, const std::string& cachePath)
{
    if (cachePath.empty() || target.size() < cachePath.size())
        return false;
    const CodePage& page = CodePage::current();
    // Both sides are upper-cased in the current code page, so a target /Cache/x counts as a cache
    // file for a cachePath of /cache.
    return page.upper(std::string_view(target).substr(0, cachePath.size())) == page.upper(cachePath);
}

ExternalLaunch PlanExternalLaunch(const std::string& target, const std::string& cachePath,
                                  const std::string& browserFileName)
{
    ExternalLaunch launch;
    launch.argument = target;
    launch.program = Trim(browserFileName);
    bool cacheFile = IsCacheFileTarget(target, cachePath);
    // The guard opens with O_PATH only to learn whether the target leaves the cache, and the
    // descriptor goes with `file`; an address with no program keeps the default kind.
    UniqueFd file;
    // Without a browser program a cache file goes nowhere, wherever it lies.
    if (cacheFile && launch.program.empty())
        launch.kind = ExternalLaunch::Kind::NeedBrowser;
    else if (cacheFile && CachePathGuard(cachePath).Open(target, O_PATH, file) == kLeavesCache)
        launch.kind = ExternalLaunch::Kind::Refused;
    else if (!launch.program.empty())
        launch.kind = ExternalLaunch::Kind::Program;
    return launch;
}

}  // namespace tw
