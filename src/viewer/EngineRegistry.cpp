/*
 * Reads and edits the engine's registry values through a Registry: the offline switch, and the
 * token value, which counts only by being there, since it is written with empty data.
 */
#include "viewer/EngineRegistry.h"

#include "platform/Registry.h"

namespace tw {

bool IsOfflineMode(Registry& registry)
{
    if (!registry.openKey(kInternetSettingsKey, true))
        return false;
    auto offline = registry.readInteger(kInternetSettingsKey, "GlobalUserOffline");
    if (!offline) {
        // When no integer reads back, 0 is written so that later reads find one.
        registry.writeInteger(kInternetSettingsKey, "GlobalUserOffline", 0);
        return false;
    }
    return *offline == 1;
}

void AddUserAgentToken(Registry& registry)
{
    if (registry.openKey(kPostPlatformKey, true))
        registry.writeString(kPostPlatformKey, kUserAgentToken, "");
}

void RemoveUserAgentToken(Registry& registry, bool keep)
{
    if (keep || !registry.keyExists(kPostPlatformKey))
        return;
    if (registry.readValue(kPostPlatformKey, kUserAgentToken))
        registry.deleteValue(kPostPlatformKey, kUserAgentToken);
}

bool UserAgentTokenPresent(const Registry& registry)
{
    return registry.readValue(kPostPlatformKey, kUserAgentToken).has_value();
}

}  // namespace tw
