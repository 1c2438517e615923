#pragma once
// Which CONNECT tunnels the proxy reads instead of passing them on blind,
// and what it needs for them: the local authority that names it as each
// site towards the client, and the authorities it trusts for the origins.
#include "CertificateAuthority.h"
#include "OriginFetch.h"
#include "TlsStream.h"

#include <memory>
#include <string>
#include <vector>

class QCommandLineParser;

namespace tw {
struct Settings;
}

namespace tw::proxy {

struct InterceptionPolicy {
    // Every CONNECT is read (--intercept-tls or the setting InterceptTls);
    // otherwise only the history viewer's.
    bool interceptAll = false;
    // Hosts that stay blind tunnels, each also for its subdomains.
    std::vector<std::string> blindHosts;

    bool intercepts(const std::string& host, bool fromViewer) const;
    bool isBlind(const std::string& host) const;
};

// The names of a host list: blanks or commas between them; a leading "."
// or "*." is dropped, letter case is ignored.
std::vector<std::string> ParseHostList(const std::string& text);

struct TlsSetup {
    InterceptionPolicy policy;
    std::unique_ptr<CertificateAuthority> authority;
    // Added to the system's trust store for origins (PEM files).
    std::vector<std::string> originAuthorityFiles;
    // Null when TLS cannot be had at all.
    std::unique_ptr<TlsContexts> contexts;

    // Whether a CONNECT to `host` is read here rather than passed on blind.
    bool intercepts(const std::string& host, bool fromViewer) const
    {
        return authority && contexts && policy.intercepts(host, fromViewer);
    }
};

// `plain` for http:// origins; for https:// ones TLS over what it opens,
// the origin's certificate verified.
OriginConnector WithTls(OriginConnector plain, TlsContexts* contexts);

// --intercept-tls, --no-intercept HOSTS, --origin-ca FILE, --print-ca.
void AddTlsOptions(QCommandLineParser& line);
// The command line over the settings; the authority opened (made at first
// need) in DataPath + "CA/". Without an authority no tunnel is read, and
// `error` says why (also when the origins' trust store cannot be read).
TlsSetup ReadTlsSetup(const QCommandLineParser& line, const Settings& settings, const std::string& dataPath,
                      std::string& error);

}  // namespace tw::proxy
