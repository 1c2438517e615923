#pragma once
// The values the embedded browser's engine keeps in the current user's
// registry: the offline switch and the User-Agent token. While the token
// value exists, every request of the embedded browser carries "Tracewood"
// in its User-Agent, which tells the proxy not to fetch a missing page.
#include <string>

namespace tw {

class Registry;

inline constexpr const char* kInternetSettingsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* kPostPlatformKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
inline constexpr const char* kUserAgentToken = "Tracewood";

// True only when GlobalUserOffline reads 1; a missing or non-integer value
// is repaired to 0.
bool IsOfflineMode(Registry& registry);
void AddUserAgentToken(Registry& registry);
// Removes the token value when present; `keep` (NotRemoveUserAgent) leaves
// it in place.
void RemoveUserAgentToken(Registry& registry, bool keep);
bool UserAgentTokenPresent(const Registry& registry);

}  // namespace tw
