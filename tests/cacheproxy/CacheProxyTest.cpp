// The caching proxy as a browser and the history see it: the real proxy
// process on a loopback port, with an origin server inside the test.
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "support/Fixtures.h"
#include "support/ProxyCacheFixture.h"
#include "support/ProxyProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <set>

#include <zlib.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Answers every request with `response`, or keeps silent.
class OriginServer {
public:
    OriginServer()
    {
        // Port 0 lets the system pick a free loopback port; port() reports the one it chose.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    // Bytes are collected until a blank line ends the headers. While silent or
                    // tunnel is set, nothing is answered and received keeps growing, so the tunnel
                    // test can look for bytes passed through.
                    received += socket->readAll();
                    if (!received.contains("\r\n\r\n") || silent || tunnel)
                        return;
                    // requests counts only requests that were answered, so it stays 0 when the
                    // proxy never reached the origin.
                    ++requests;
                    lastRequest = received;
                    received.clear();
                    // Closing after the response marks the end of the answer, because the response
                    // carries no keep-alive.
                    socket->write(response);
                    socket->disconnectFromHost();
                });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray url(const QByteArray& path) const { return "http://127.0.0.1:" + QByteArray::number(port()) + path; }

    QByteArray response;
    QByteArray received;
    QByteArray lastRequest;
    int requests = 0;
    bool silent = false;
    bool tunnel = false;

private:
    QTcpServer server_;
};

QByteArray page(const QByteArray& body, const QByteArray& extra = "")
{
    // Content-Length is taken from the body. Each header line in extra must end in "\r\n" itself.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    // A windowBits of 31 (15 plus 16) makes zlib write a gzip header and trailer rather than a raw
    // zlib stream.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus 32 bytes leaves room for the whole output, so a single Z_FINISH call
    // completes the stream. The buffer is then cut to total_out.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A client of the proxy: sends `request` when connected and collects the
// answer until the proxy closes.
class Client {
public:
    Client(quint16 port, const QByteArray& request)
    {
        // The request is sent only once the connection is up, so it cannot be written before the
        // socket exists.
        QObject::connect(&socket_, &QTcpSocket::connected, [this, request] { socket_.write(request); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { answer += socket_.readAll(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    // Done also covers a connection that failed or was never made, so wait returns then too.
    bool done() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    QByteArray wait(int timeoutMs = 10000)
    {
        // The result of WaitUntil is not used. On a timeout, wait returns whatever arrived so far.
        WaitUntil([this] { return done(); }, timeoutMs);
        return answer;
    }
    QByteArray answer;

private:
    QTcpSocket socket_;
};

QByteArray Ask(quint16 port, const QByteArray& request, int timeoutMs = 10000)
{
    // The client lives only for this call, so each Ask uses its own connection.
    return Client(port, request).wait(timeoutMs);
}

// A request of a client that reads its answer up to the end of the
// connection.
QByteArray Get(const QByteArray& url, const QByteArray& userAgent = "Mozilla/5.0",
               const QByteArray& extra = "")
{
    // Connection: close asks the proxy to close after the answer, which is how Client knows the
    // answer is complete. Each line in extra must end in "\r\n".
    return "GET " + url + " HTTP/1.1\r\nHost: x\r\nUser-Agent: " + userAgent + "\r\nConnection: close\r\n" + extra +
           "\r\n";
}

std::set<fs::path> filesUnder(const fs::path& root)
{
    std::set<fs::path> files;
    // Folders that cannot be read are skipped instead of ending the walk, and only regular files
    // are collected.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            files.insert(it->path());
    return files;
}

class CacheProxyTest : public test::ProxyCacheFixture {
protected:
    void SetUp() override
    {
        ProxyCacheFixture::SetUp();
        // Each test gets a running proxy before its body starts.
        ASSERT_TRUE(startProxy(1));
    }
    std::string fileOf(const QByteArray& url) { return ProxyCacheFixture::fileOf(url.toStdString()); }

    OriginServer origin;
};

TEST_F(CacheProxyTest, FetchedPageBecomesCacheFileQueueFileAndHistoryRow)
{
    QByteArray body = "<html><head><title>Fetched page</title></head><body>news</body></html>";
    origin.response = page(body);
    QByteArray url = origin.url("/news/a.html");
    QByteArray answer = Ask(proxy.port(), Get(url));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    EXPECT_TRUE(answer.endsWith(body));
    // The proxy forwards the request to the origin as HTTP/1.0 with only the path, not the full
    // URL.
    EXPECT_TRUE(origin.lastRequest.startsWith("GET /news/a.html HTTP/1.0\r\n")) << origin.lastRequest.constData();

    // The page is stored behind the answer; its queue file comes last.
    ASSERT_TRUE(WaitUntil([&] { return !queueFiles().empty(); }, 5000));
    std::string file = fileOf(url);
    EXPECT_EQ(test::ReadFile(fsPath(file)), body.toStdString());
    EXPECT_FALSE(IsSystemFile(file));
    auto queued = queueFiles();
    ASSERT_EQ(queued.size(), 1u);
    // The queue file holds the page's cache path followed by CRLF.
    EXPECT_EQ(test::ReadFile(queued[0]), file + "\r\n");

    // The viewer's request is answered from the cache without the origin.
    QByteArray again = Ask(proxy.port(), Get(url, "Tracewood"));
    EXPECT_TRUE(again.startsWith("HTTP/1.1 200")) << again.constData();
    EXPECT_TRUE(again.contains("Content-Type: text/html"));
    EXPECT_TRUE(again.endsWith(body));
    EXPECT_EQ(origin.requests, 1);

    std::string out;
    // "queue --now" processes the queue file and writes the history row that is checked below.
    ASSERT_EQ(test::RunCli(cache, data.string(), "queue --now", &out), 0) << out;
    HistoryDatabase database;
    ASSERT_TRUE(database.OpenHistoryDatabase(data.string() + "/"));
    std::string crc = database.FindCrcByUrl(url.toStdString());
    ASSERT_FALSE(crc.empty());
    auto row = database.FindRecordByCrc(static_cast<int32_t>(std::stol(crc)));
    ASSERT_TRUE(row);
    EXPECT_NE(row->item.find("Fetched page"), std::string::npos) << row->item;
    database.CloseHistoryDatabase();

    // SIGTERM must end the proxy with exit code 0.
    EXPECT_EQ(proxy.stop(), 0) << "SIGTERM ends it cleanly";
    EXPECT_GE(proxy.countInLog("GET " + url), 2) << "one line per request";
}

TEST_F(CacheProxyTest, GzipBodyIsStoredCompressedWithTheFlagAndServedAsGzip)
{
    QByteArray html = "<html><title>Packed</title></html>";
    QByteArray packed = gzip(html);
    origin.response = page(packed, "Content-Encoding: gzip\r\n");
    QByteArray url = origin.url("/packed.html");
    Ask(proxy.port(), Get(url, "Mozilla/5.0", "Accept-Encoding: gzip, deflate\r\n"));
    // The client offers gzip and deflate, but only gzip is passed on to the origin.
    EXPECT_TRUE(origin.lastRequest.contains("Accept-Encoding: gzip\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return !queueFiles().empty(); }, 5000));
    std::string file = fileOf(url);
    // The stored bytes are still gzip. The system flag marks the file as compressed, while the
    // plain page at 823 has no flag.
    EXPECT_EQ(QByteArray::fromStdString(test::ReadFile(fsPath(file))), packed);
    EXPECT_TRUE(IsSystemFile(file));

    QByteArray again = Ask(proxy.port(), Get(url, "Tracewood"));
    EXPECT_TRUE(again.contains("Content-Encoding: gzip\r\n")) << again.constData();
    EXPECT_TRUE(again.endsWith(packed));
}

// A page that names its charset only in the HTTP header keeps it: the
// proxy records it beside the cache file, serves the page from the cache
// with it, and the history reads the title in it.
TEST_F(CacheProxyTest, TheHeaderCharsetIsRecordedBesideThePage)
{
    // The title is turned into KOI8-R bytes, so reading it in the wrong charset would not match.
    const QByteArray koi = QByteArray::fromStdString(CodePage("KOI8-R").fromUtf8("Новости дня"));
    struct Case {
        QByteArray path;
        QByteArray contentType;
        std::string recorded;
    };
    const Case cases[] = {
        {"/koi.html", "text/html; charset=KOI8-R", "KOI8-R"},
        {"/quoted.html", "text/html;charset=\"koi8-r\" ; x=y", "koi8-r"},
        {"/none.html", "text/html", ""},
    };
    for (const Case& c : cases) {
        origin.response = "HTTP/1.1 200 OK\r\nContent-Type: " + c.contentType + "\r\nContent-Length: " +
                          QByteArray::number(koi.size() + 15) + "\r\n\r\n<title>" + koi + "</title>";
        ASSERT_TRUE(Ask(proxy.port(), Get(origin.url(c.path))).startsWith("HTTP/1.1 200"));
        // The page is stored while the answer goes on.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(fsPath(fileOf(origin.url(c.path)))); }, 5000));
        // The recorded label keeps the spelling it had in the header: "KOI8-R" in one case and
        // "koi8-r" with its quotes and trailing parameter removed in the other. No charset records
        // an empty value.
        EXPECT_EQ(RecordedCharset(fileOf(origin.url(c.path))), c.recorded) << c.path.constData();
        QByteArray served = Ask(proxy.port(), Get(origin.url(c.path), "Tracewood"));
        QByteArray charset = QByteArray::fromStdString(c.recorded);
        // The served Content-Type gets "; charset=" only when a charset was recorded.
        QByteArray type = "Content-Type: text/html" + (charset.isEmpty() ? QByteArray() : "; charset=" + charset);
        EXPECT_TRUE(served.contains(type + "\r\n")) << served.constData();
    }
    // A recorded value that is no charset label never reaches the header.
    QByteArray odd = origin.url("/odd.html");
    ASSERT_TRUE(Ask(proxy.port(), Get(odd)).startsWith("HTTP/1.1 200"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(fsPath(fileOf(odd))); }, 5000));
    // The label is written directly with a CRLF and a second header line inside it. The proxy must
    // drop it rather than pass it into the answer.
    ASSERT_TRUE(SetRecordedCharset(fileOf(odd), "koi8-r\r\nSet-Cookie: a=b"));
    QByteArray served = Ask(proxy.port(), Get(odd, "Tracewood"));
    EXPECT_TRUE(served.contains("Content-Type: text/html\r\n")) << served.constData();
    EXPECT_FALSE(served.contains("Set-Cookie")) << served.constData();
    std::string out;
    ASSERT_EQ(test::RunCli(cache, data.string(), "queue --now", &out), 0) << out;
    HistoryDatabase database;
    ASSERT_TRUE(database.OpenHistoryDatabase(data.string() + "/"));
    for (const Case& c : cases) {
        std::string crc = database.FindCrcByUrl(origin.url(c.path).toStdString());
        ASSERT_FALSE(crc.empty()) << c.path.constData();
        auto row = database.FindRecordByCrc(static_cast<int32_t>(std::stol(crc)));
        ASSERT_TRUE(row);
        // Without a charset the bytes are guessed (KOI8-R) or read as
        // Windows-1251; either way the row is shown.
        if (!c.recorded.empty()) {
            EXPECT_NE(row->item.find(test::Cp("Новости дня")), std::string::npos) << row->item;
        }
    }
    database.CloseHistoryDatabase();
}

TEST_F(CacheProxyTest, TheViewersMissNeverReachesTheOrigin)
{
    origin.response = page("<title>x</title>");
    QByteArray url = origin.url("/unknown.html");
    // Both an agent that is exactly "Tracewood" and one that contains it count as the viewer.
    for (QByteArray agent : {"Tracewood", "Mozilla/5.0 (X11) Chrome/102 Tracewood"}) {
        QByteArray answer = Ask(proxy.port(), Get(url, agent));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.constData();
    }
    // A viewer's miss gets a 404 without any request to the origin, no cache file and no queue
    // file.
    EXPECT_EQ(origin.requests, 0);
    EXPECT_FALSE(fs::exists(fsPath(fileOf(url))));
    EXPECT_TRUE(queueFiles().empty());
}

TEST_F(CacheProxyTest, NoAddressWritesOutsideTheCache)
{
    origin.response = page("<title>stored</title>");
    const fs::path& root = test::TestRoot();
    auto before = filesUnder(root);
    QByteArray base = "http://127.0.0.1:" + QByteArray::number(origin.port());
    // Dot segments, encoded slashes and dots, overlong names, raw control and high bytes, and ".."
    // as the host.
    const QByteArray urls[] = {
        base + "/../../../escape.html",
        base + "/a/..%2F..%2F..%2Fescape.html",
        base + "/%2e%2e/%2e%2e/escape.html",
        base + "/" + QByteArray(300, 'n') + ".html",
        base + "/" + QByteArray(5000, 'p'),
        base + "/bad\xff\xfe\x01bytes.html",
        "http://..:" + QByteArray::number(origin.port()) + "/x.html",
    };
    for (const QByteArray& url : urls) {
        QByteArray answer = Ask(proxy.port(), Get(url));
        // Any HTTP status is accepted; what matters is where files were written.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 ")) << url.left(80).constData();
    }
    fs::path cacheRoot = fsPath(cache).lexically_normal();
    for (const fs::path& file : filesUnder(root)) {
        if (before.count(file))
            continue;
        std::string text = file.lexically_normal().string();
        // rfind(prefix, 0) == 0 is a prefix test. New files may appear only under the cache, the
        // Queue folder, or the firebird folder.
        bool allowed = text.rfind(cacheRoot.string(), 0) == 0 || text.rfind((data / "Queue").string(), 0) == 0 ||
                       text.rfind((root / "firebird").string(), 0) == 0;
        EXPECT_TRUE(allowed) << "written outside the cache: " << text;
    }
    // After all the odd addresses, an ordinary request must still get a 200.
    EXPECT_TRUE(Ask(proxy.port(), Get(base + "/after.html")).startsWith("HTTP/1.1 200")) << "still serving";
}

TEST_F(CacheProxyTest, SlowAndDeadOriginsGiveGatewayErrorsWithoutHoldingUpOthers)
{
    QByteArray cachedUrl = "http://cached.example.ru/page.html";
    // The cached page is written directly into the cache, so it needs no origin.
    test::WriteFile(fsPath(fileOf(cachedUrl)), "<title>Cached</title>");
    origin.silent = true;
    QElapsedTimer clock;
    clock.start();
    // The slow request is started but not waited for, so the cached request below runs while it is
    // still pending.
    Client slow(proxy.port(), Get(origin.url("/slow.html")));
    QByteArray cached = Ask(proxy.port(), Get(cachedUrl, "Tracewood"));
    EXPECT_TRUE(cached.startsWith("HTTP/1.1 200")) << cached.constData();
    EXPECT_FALSE(slow.done()) << "the slow origin is still being waited for";
    QByteArray timedOut = slow.wait(5000);
    EXPECT_TRUE(timedOut.startsWith("HTTP/1.1 504")) << timedOut.constData();
    // At least 900 ms must pass before the 504, so the proxy did wait for the silent origin.
    EXPECT_GE(clock.elapsed(), 900);

    // A port that was free and has no listener makes the connection fail, which must give a 502.
    QByteArray dead = "http://127.0.0.1:" + QByteArray::number(test::FreeLoopbackPort()) + "/x.html";
    EXPECT_TRUE(Ask(proxy.port(), Get(dead)).startsWith("HTTP/1.1 502"));
}

TEST_F(CacheProxyTest, ConnectIsTunnelledAndOtherRequestsRefused)
{
    // With tunnel set, the origin never answers and only collects the bytes that arrive.
    origin.tunnel = true;
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, proxy.port());
    socket.write("CONNECT 127.0.0.1:" + QByteArray::number(origin.port()) + " HTTP/1.1\r\n\r\n");
    // Arbitrary bytes are sent only after the proxy's 200 reply to CONNECT.
    ASSERT_TRUE(WaitUntil([&] { return answer.contains("\r\n\r\n"); }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    socket.write("\x16\x03\x01 opaque bytes\r\n\r\n");
    EXPECT_TRUE(WaitUntil([&] { return origin.received.contains("opaque bytes"); }));
    socket.abort();

    // Methods other than GET and CONNECT get 405.
    EXPECT_TRUE(Ask(proxy.port(), "POST http://a.example.ru/ HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                    .startsWith("HTTP/1.1 405"));
    // A request with only a path and no full URL gets 400.
    EXPECT_TRUE(Ask(proxy.port(), "GET /relative HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 400"));
    // A header of 70000 bytes must be refused with 431.
    QByteArray huge = "GET http://a.example.ru/ HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'x') + "\r\n\r\n";
    EXPECT_TRUE(Ask(proxy.port(), huge).startsWith("HTTP/1.1 431"));
}

}  // namespace
}  // namespace tw
