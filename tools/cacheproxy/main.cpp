// tracewood-cacheproxy [--listen HOST:PORT] [--cache DIR] [--data DIR]
//                      [--origin-timeout SECONDS] [--max-page-size MB]
//                      [--intercept-tls] [--no-intercept HOSTS]
//                      [--origin-ca FILE] [--print-ca]
//
// A caching HTTP proxy that writes the cache Tracewood reads: pages come
// from the cache when they are there; otherwise they are fetched from their
// origin, stored under the cache layout and announced by a queue file. A
// request carrying the token "Tracewood" (the history viewer's) is never
// fetched. CONNECT is a blind tunnel unless the proxy reads it (the
// viewer's always, every one with --intercept-tls): then it ends TLS itself
// as the site, with a certificate of the user's local authority, whose
// certificate --print-ca names. Connections are kept alive and served side
// by side. One line per request goes to stderr; SIGTERM stops it cleanly.
#include "CacheStore.h"
#include "ContentTypes.h"
#include "PageWriter.h"
#include "ProxyServer.h"
#include "RequestLog.h"
#include "SocketStream.h"
#include "TlsInterception.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "platform/TerminationSignals.h"
#include "settings/SettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>

namespace {

using namespace tw;

// How long open connections get to end when the proxy is asked to stop.
constexpr std::chrono::seconds kStopGrace{2};
// How long the pages still waiting to be stored get.
constexpr std::chrono::seconds kStoreGrace{10};

std::string directoryArgument(const QString& value)
{
    std::string path = fromFsPath(std::filesystem::absolute(fsPath(fromQt(value))));
    return path.ends_with('/') ? path : path + "/";
}

// CachePath and DataPath as the program reads them, unless given.
void readDirectories(const QCommandLineParser& line, const Settings& settings, std::string& cache, std::string& data)
{
    cache = line.isSet("cache") ? directoryArgument(line.value("cache")) : settings.CachePath;
    data = line.isSet("data") ? directoryArgument(line.value("data")) : settings.DataPath;
}

std::string describe(const proxy::Endpoint& endpoint)
{
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    ::getnameinfo(endpoint.get(), endpoint.length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + port;
}

// Each connection may hold three descriptors (client, origin, the body's
// file) and stored pages wait with theirs: more than the usual soft limit
// of 1024 allows at full load, so the proxy takes what the hard limit gives.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "tracewood-cacheproxy: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser line;
    line.setApplicationDescription("The caching proxy whose cache Tracewood reads.");
    line.addHelpOption();
    line.addOption({"listen", "Address and port to listen on (default: the setting Proxy, 127.0.0.1:8080).",
                    "HOST:PORT"});
    line.addOption({"cache", "The cache folder (default: CachePath).", "DIR"});
    line.addOption({"data", "The data folder with Queue/ (default: DataPath).", "DIR"});
    line.addOption({"origin-timeout", "Seconds a whole fetch from an origin server may take.", "SECONDS", "30"});
    line.addOption({"max-page-size", "The largest page fetched and kept, in megabytes.", "MB", "64"});
    proxy::AddTlsOptions(line);
    line.process(app);

    // A client that goes away mid-answer is a failed write, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    Settings settings;
    SettingsStore(Registry::user()).ReadSettings(settings, SettingsDefaults::forThisMachine(false));
    raiseDescriptorLimit();
    std::string cache, data;
    readDirectories(line, settings, cache, data);
    if (cache.empty() || data.empty())
        return fail("no cache or data folder (give --cache and --data)");
    std::string tlsError;
    proxy::TlsSetup tls = proxy::ReadTlsSetup(line, settings, data, tlsError);
    if (line.isSet("print-ca")) {
        if (!tls.authority)
            return fail(tlsError);
        std::printf("%s\n", CodePage::current().toUtf8(tls.authority->certificateFile()).c_str());
        return 0;
    }
    if (!tls.authority || !tls.contexts)
        std::fprintf(stderr, "tracewood-cacheproxy: HTTPS pages pass unread: %s\n", tlsError.c_str());
    std::error_code ignored;
    std::filesystem::create_directories(fsPath(cache), ignored);
    std::filesystem::create_directories(fsPath(data + "Queue/"), ignored);
    CacheNaming naming(ProgramDirectory());
    if (!naming.isLoaded())
        return fail(naming.loadError());
    proxy::CacheStore store(cache, data, naming);
    if (!store.openError().empty())
        return fail(store.openError());

    std::string host, error;
    int port = 0;
    // Where the window's browser looks for it, unless told otherwise.
    std::string listen = line.isSet("listen") ? line.value("listen").toStdString() : settings.Proxy;
    UniqueFd listener;
    if (!proxy::SplitHostPort(listen, host, port) || !(listener = proxy::ListenOn(host, port, error)))
        return fail("cannot listen on " + listen + ": " + (error.empty() ? "not HOST:PORT" : error));
    proxy::Endpoint self = proxy::LocalEndpoint(listener.get());

    proxy::RequestLog log(STDERR_FILENO);
    proxy::PageWriter writer(store, log);
    proxy::ContentTypes types;
    // Connecting to the proxy's own address would make it its own client,
    // once per level, until it ran out of connections.
    proxy::EndpointFilter isOwnAddress = [self](const proxy::Endpoint& candidate) {
        return proxy::IsSameListener(self, candidate);
    };
    proxy::ProxyContext context{store,
                                writer,
                                types,
                                log,
                                {},
                                proxy::WithTls(proxy::PlainOriginConnector(isOwnAddress), tls.contexts.get()),
                                isOwnAddress,
                                &tls};
    context.options.originTimeoutMs = qMax(1, line.value("origin-timeout").toInt()) * 1000;
    context.options.maxBodyBytes = qMax(1LL, line.value("max-page-size").toLongLong()) * 1024 * 1024;
    proxy::ProxyServer server(context, std::move(listener));

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &app, [&] { app.quit(); });
    server.start();
    std::fprintf(stderr, "tracewood-cacheproxy: listening on %s, cache %s\n", describe(self).c_str(),
                 CodePage::current().toUtf8(cache).c_str());
    std::fflush(stderr);
    app.exec();
    bool allEnded = server.stop(kStopGrace);
    // Pages whose clients have them are stored before the end.
    writer.drain(kStoreGrace);
    log.flush();
    // A fetch still waiting on its origin is cut short: the cache never
    // holds a page before it is whole, so nothing is lost by it.
    if (!allEnded)
        std::_Exit(0);
    return 0;
}
