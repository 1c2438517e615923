/*
 * Decides which CONNECT tunnels are read and builds what reading them needs. Host lists are parsed
 * into lowercase names, and the policy matches hosts against them as whole names or dot-separated
 * suffixes. `ReadTlsSetup` lets command-line options override settings, then opens the local
 * authority and creates the TLS contexts. `WithTls` wraps a plain origin connector so that https
 * targets get a verified TLS layer over the connection it opens.
 */
#include "TlsInterception.h"

#include "common/LocalAuthority.h"
#include "platform/CodePage.h"
#include "settings/Settings.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>

namespace tw::proxy {

std::vector<std::string> ParseHostList(const std::string& text)
{
    std::vector<std::string> hosts;
    std::string name;
    // Each name is cut at a comma or blank and lowercased, and an empty name is skipped, so runs
    // of separators add nothing. For example, " *.Example.COM,.local " gives "example.com" and
    // "local".
    auto flush = [&] {
        if (name.starts_with("*."))
            name.erase(0, 2);
        else if (name.starts_with('.'))
            name.erase(0, 1);
        if (!name.empty())
            hosts.push_back(name);
        name.clear();
    };
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Catches a last name that is not followed by a separator.
    flush();
    return hosts;
}

bool InterceptionPolicy::isBlind(const std::string& host) const
{
    // The entries are already lowercase from ParseHostList, so only the host needs folding.
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(blindHosts.begin(), blindHosts.end(), [&](const std::string& blind) {
        // A suffix counts only at a dot boundary. The entry "example.com" matches "a.example.com",
        // but not "badexample.com", where the character before the suffix is 'd'.
        return name == blind || (name.size() > blind.size() && name.ends_with(blind) &&
                                 name[name.size() - blind.size() - 1] == '.');
    });
}

bool InterceptionPolicy::intercepts(const std::string& host, bool fromViewer) const
{
    // A blind entry wins even over the viewer's own tunnels.
    return (interceptAll || fromViewer) && !isBlind(host);
}

void AddTlsOptions(QCommandLineParser& line)
{
    line.addOption({"intercept-tls", "Read the HTTPS pages of every CONNECT (default: the setting InterceptTls)."});
    line.addOption({"no-intercept",
                    "Hosts whose CONNECT stays a blind tunnel, with their subdomains (default: the setting "
                    "NoInterceptHosts).",
                    "HOSTS"});
    line.addOption({"origin-ca", "Trust this authority (PEM) for origin servers as well.", "FILE"});
    line.addOption({"print-ca", "Print the file of the local authority's certificate and end."});
}

TlsSetup ReadTlsSetup(const QCommandLineParser& line, const Settings& settings, const std::string& dataPath,
                      std::string& error)
{
    TlsSetup setup;
    setup.policy.interceptAll = line.isSet("intercept-tls") || settings.InterceptTls == 1;
    // A given --no-intercept replaces the setting's list as a whole rather than adding to it.
    setup.policy.blindHosts =
        ParseHostList(line.isSet("no-intercept") ? fromQt(line.value("no-intercept")) : settings.NoInterceptHosts);
    for (const QString& file : line.values("origin-ca"))
        setup.originAuthorityFiles.push_back(fromQt(file));
    // The contexts are made even without an authority: origins can still use TLS, and
    // `siteContext` then refuses clients. A context failure overwrites the authority's error in
    // `error`.
    setup.authority = CertificateAuthority::open(LocalAuthorityDirectory(dataPath), error);
    std::string contextError;
    setup.contexts = TlsContexts::create(setup.authority.get(), setup.originAuthorityFiles, contextError);
    if (!setup.contexts)
        error = contextError;
    return setup;
}

OriginConnector WithTls(OriginConnector plain, TlsContexts* contexts)
{
    // The plain connector opens the connection, and its failure passes through with its own error.
    // Only https targets are wrapped, and the TLS stream takes over the plain one. A certificate
    // rejection lands in `refusal.certificate`.
    return [plain = std::move(plain), contexts](const OriginTarget& target, const Deadline& deadline,
                                                std::string& error, OriginRefusal& refusal) -> std::unique_ptr<ByteStream> {
        std::unique_ptr<ByteStream> stream = plain(target, deadline, error, refusal);
        if (!stream || target.scheme != "https")
            return stream;
        if (!contexts) {
            error = "no TLS";
            return nullptr;
        }
        return TlsStream::connectOrigin(std::move(stream), *contexts, target.host, deadline, error,
                                        refusal.certificate);
    };
}

}  // namespace tw::proxy
