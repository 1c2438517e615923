#include "viewer/EngineProxy.h"

#include "common/Text.h"

#include <cstdlib>
#include <optional>

namespace tw {

std::string ProxyHostPort(const std::string& setting)
{
    std::string proxy = Trim(setting);
    size_t colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == proxy.size())
        return {};
    // The host goes on a command line: a name or an address, nothing that
    // could start another switch.
    if (proxy.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_[]:") <
        colon)
        return {};
    std::string port = proxy.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
        return {};
    int number = std::atoi(port.c_str());
    return number >= 1 && number <= 65535 ? proxy : std::string();
}

std::string EngineProxySwitches(const std::string& hostPort)
{
    return "--proxy-server=http://" + hostPort + " --proxy-bypass-list=<-loopback>";
}

bool EngineCommandLineNamesProxy(const std::string& hostPort)
{
    // What the engine's command line names; set once, by the first call.
    static const std::string passed = [&] {
        if (hostPort.empty())
            return std::string();
        const char* before = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
        std::string flags = before && *before ? std::string(before) + " " : std::string();
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + EngineProxySwitches(hostPort)).c_str(), 1);
        return hostPort;
    }();
    return !hostPort.empty() && hostPort == passed;
}

}  // namespace tw
