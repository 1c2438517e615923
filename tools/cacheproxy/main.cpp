// tracewood-cacheproxy [--listen HOST:PORT] [--cache DIR] [--data DIR]
//                      [--origin-timeout SECONDS]
//
// A caching HTTP proxy that writes the cache Tracewood reads: pages come
// from the cache when they are there; otherwise they are fetched from their
// origin, stored under the cache layout and announced by a queue file. A
// request carrying the token "Tracewood" (the history viewer's) is never
// fetched. CONNECT is tunnelled unchanged. One line per request goes to
// stderr; SIGTERM stops it cleanly.
#include "CacheStore.h"
#include "ProxyConnection.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "platform/TerminationSignals.h"
#include "settings/SettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>
#include <filesystem>

namespace {

using namespace tw;

std::string directoryArgument(const QString& value)
{
    std::string path = fromFsPath(std::filesystem::absolute(fsPath(fromQt(value))));
    return path.ends_with('/') ? path : path + "/";
}

// CachePath and DataPath as the program reads them, unless given.
void readDirectories(const QCommandLineParser& line, std::string& cache, std::string& data)
{
    Settings settings;
    if (!line.isSet("cache") || !line.isSet("data")) {
        SettingsStore store(Registry::user());
        store.ReadSettings(settings, SettingsDefaults::forThisMachine(false));
    }
    cache = line.isSet("cache") ? directoryArgument(line.value("cache")) : settings.CachePath;
    data = line.isSet("data") ? directoryArgument(line.value("data")) : settings.DataPath;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser line;
    line.setApplicationDescription("The caching proxy whose cache Tracewood reads.");
    line.addHelpOption();
    line.addOption({"listen", "Address and port to listen on.", "HOST:PORT", "127.0.0.1:8080"});
    line.addOption({"cache", "The cache folder (default: CachePath).", "DIR"});
    line.addOption({"data", "The data folder with Queue/ (default: DataPath).", "DIR"});
    line.addOption({"origin-timeout", "Seconds to wait for an origin server.", "SECONDS", "30"});
    line.process(app);

    std::string cache, data;
    readDirectories(line, cache, data);
    if (cache.empty() || data.empty()) {
        std::fprintf(stderr, "tracewood-cacheproxy: no cache or data folder (give --cache and --data)\n");
        return 1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(fsPath(cache), ignored);
    std::filesystem::create_directories(fsPath(data + "Queue/"), ignored);
    CacheNaming naming(ProgramDirectory());
    if (!naming.isLoaded()) {
        std::fprintf(stderr, "tracewood-cacheproxy: %s\n", naming.loadError().c_str());
        return 1;
    }
    proxy::CacheStore store(cache, data, naming);
    proxy::ProxyOptions options;
    options.originTimeoutMs = qMax(1, line.value("origin-timeout").toInt()) * 1000;

    QString listen = line.value("listen");
    qsizetype colon = listen.lastIndexOf(':');
    QTcpServer server;
    if (colon <= 0 ||
        !server.listen(QHostAddress(listen.left(colon)), static_cast<quint16>(listen.mid(colon + 1).toUInt()))) {
        std::fprintf(stderr, "tracewood-cacheproxy: cannot listen on %s: %s\n", qPrintable(listen),
                     qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection())
            new proxy::ProxyConnection(client, store, options, &server);
    });
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &app, [&] {
        server.close();
        app.quit();
    });
    std::fprintf(stderr, "tracewood-cacheproxy: listening on %s:%u, cache %s\n",
                 qPrintable(server.serverAddress().toString()), server.serverPort(),
                 CodePage::current().toUtf8(cache).c_str());
    return app.exec();
}
