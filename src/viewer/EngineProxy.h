#pragma once
// The embedded browser's proxy. Chromium goes past any proxy for loopback
// hosts (localhost, 127.0.0.0/8, [::1]) unless its bypass rules say
// "<-loopback>", and only its command line can say that: a proxy that Qt
// hands over (QNetworkProxy::setApplicationProxy) always keeps the implicit
// bypass. So the proxy the engine starts with goes on its command line
// (QTWEBENGINE_CHROMIUM_FLAGS), read once when the engine starts, and Qt is
// told to use the system's configuration, which is where the engine finds
// its command line's proxy; a proxy chosen later while the program runs
// goes through Qt until the next start.
#include <string>

namespace tw {

// "host:port" of the Proxy setting, trimmed; empty when it names no proxy
// (no colon, no host, a host with other characters than a name or an
// address has, or a port outside 1-65535).
std::string ProxyHostPort(const std::string& setting);

// The command line's switches for this proxy: every host, loopback included,
// goes through it.
std::string EngineProxySwitches(const std::string& hostPort);

// The first call of the process puts `hostPort` (when not empty) on the
// engine's command line, keeping any switches already there. Every call
// answers whether the engine's command line names this very proxy, so that
// Qt must hand over none.
bool EngineCommandLineNamesProxy(const std::string& hostPort);

}  // namespace tw
