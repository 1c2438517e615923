// HTTPS through the caching proxy, with real TLS on both sides: an origin
// server of the test's own (Python's TLS server, certified by a test
// authority), the proxy process, and real clients (curl, and headless
// Chromium trusting the user's local authority through an NSS database).
#include "cacheproxy/CertificateAuthority.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/ProxyCacheFixture.h"
#include "support/ProxyProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <sys/prctl.h>

#include <csignal>

namespace tw {
namespace {

namespace fs = std::filesystem;
using proxy::CertificateAuthority;
using proxy::SiteCertificate;

// Seconds in a day, the unit of the start offsets and validity lengths passed to issueCertificate.
constexpr long kDay = 24 * 60 * 60;

constexpr const char* kOriginScript = R"(
import functools, http.server, ssl, sys
folder, port, chain, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(chain, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print('ready', flush=True)
server.serve_forever()
)";

// An HTTPS server on 127.0.0.1 serving the files of a folder under the
// given certificate. It dies with the test.
class TlsOrigin {
public:
    TlsOrigin(const fs::path& site, const SiteCertificate& certificate)
    {
        // The script and PEM files go to a folder of their own, because Python's load_cert_chain
        // reads certificates and keys from files.
        fs::path folder = test::MakeTempDir("origin");
        test::WriteFile(folder / "origin.py", kOriginScript);
        test::WriteFile(folder / "chain.pem", certificate.chainPem.toStdString());
        test::WriteFile(folder / "key.pem", certificate.keyPem.toStdString());
        port_ = test::FreeLoopbackPort();
        // Merged channels send Python's tracebacks into output_, which the tests print when
        // ready() is false.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before exec. PR_SET_PDEATHSIG has the kernel kill the server when the
        // test process dies, so a crashed test leaves no server behind.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start("python3", {QString::fromStdString((folder / "origin.py").string()),
                                   QString::fromStdString(site.string()), QString::number(port_),
                                   QString::fromStdString((folder / "chain.pem").string()),
                                   QString::fromStdString((folder / "key.pem").string())});
        // Reads until "ready" appears, the process exits, or 20 seconds pass without new output;
        // in the last two cases ready() stays false.
        while (!output_.contains("ready") && process_.state() != QProcess::NotRunning && process_.waitForReadyRead(20000))
            output_ += process_.readAll();
    }
    ~TlsOrigin() { stop(); }
    bool ready() const { return output_.contains("ready"); }
    // Tests call this early to take the origin away, proving that later answers come from the
    // cache; the destructor calls it again.
    void stop()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QByteArray url(const char* path) const { return "https://127.0.0.1:" + QByteArray::number(port_) + path; }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
};

// exitCode stays -1 when curl did not exit normally; status is what follows the body's last
// newline, parsed by toInt.
struct Answer {
    int exitCode = -1;
    QByteArray body;
    int status = 0;
};

// curl through the proxy, trusting only `authorityFile`; every URL on one
// connection where curl can keep it.
Answer Curl(quint16 proxyPort, const fs::path& authorityFile, const QStringList& urls, const QByteArray& userAgent,
            const QStringList& extra = {})
{
    QProcess curl;
    // --cacert replaces curl's default trust store, so only the given authority is trusted. -w
    // appends a newline and the HTTP code. The tests send a User-Agent ending in "Tracewood" for
    // the viewer's requests.
    QStringList arguments{"-sS", "--max-time", "20", "--proxy", "http://127.0.0.1:" + QString::number(proxyPort),
                          "--cacert", QString::fromStdString(authorityFile.string()), "-A", QString(userAgent),
                          "-w", "\n%{http_code}"};
    // Options come before the URLs so they apply to every URL; several URLs are fetched in order,
    // on one connection where possible.
    curl.start("curl", arguments + extra + urls);
    curl.waitForFinished(30000);
    Answer answer{curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1,
                  curl.readAllStandardOutput() + curl.readAllStandardError()};
    // Splits off the status: output "...</html>\n200" gives status 200 and a body cut at that last
    // newline.
    qsizetype last = answer.body.lastIndexOf('\n');
    answer.status = answer.body.mid(last + 1).toInt();
    answer.body.truncate(last);
    return answer;
}

class HttpsTest : public test::ProxyCacheFixture {
protected:
    void SetUp() override
    {
        ProxyCacheFixture::SetUp();
        std::string error;
        // A test authority, separate from the proxy's local one, signs the origins' certificates.
        // Its PEM is written beside the data folder for --origin-ca and for clients of blind
        // tunnels.
        testAuthority = CertificateAuthority::open(test::MakeTempDir("test-ca").string(), error);
        ASSERT_TRUE(testAuthority) << error;
        test::WriteFile(testAuthorityFile(), testAuthority->certificatePem().toStdString());
        site = test::MakeTempDir("site");
        // a.html has a non-ASCII title and a charset meta. b.html's title, "Second page", is what
        // the searches look for.
        test::WriteFile(site / "a.html", "<html><head><title>Первая</title><meta charset=utf-8></head><body>a</body></html>");
        test::WriteFile(site / "b.html", "<html><head><title>Second page</title></head><body>b</body></html>");
    }

    bool startProxy(const QStringList& arguments) { return startProxy(proxy, arguments); }
    // Every proxy started here trusts the test authority for its upstream connections, so test
    // origins pass verification unless a case makes them fail.
    bool startProxy(test::ProxyProcess& process, const QStringList& arguments)
    {
        return ProxyCacheFixture::startProxy(
            process, 5, arguments + QStringList{"--origin-ca", QString::fromStdString(testAuthorityFile().string())});
    }
    // By default a certificate starts a day in the past and lasts 30 days, so it is already valid
    // when issued. A failed issue records a test failure and returns an empty SiteCertificate.
    SiteCertificate certificate(const std::string& host, long fromSeconds = -kDay, long validSeconds = 30 * kDay)
    {
        std::string error;
        auto issued = testAuthority->issueCertificate(host, fromSeconds, validSeconds, error);
        EXPECT_TRUE(issued) << error;
        return issued.value_or(SiteCertificate{});
    }
    fs::path testAuthorityFile() const { return data.parent_path() / "test-authority.pem"; }
    // The certificate the proxy creates under data/CA. A client that trusts only this file
    // succeeds only through an intercepted tunnel.
    fs::path localAuthorityFile() const { return data / "CA" / "tracewood-ca.pem"; }
    std::string fileOf(const QByteArray& url) { return ProxyCacheFixture::fileOf(url.toStdString()); }
    // Each stored page adds one file to the Queue folder; the first test waits for exactly two
    // after fetching two pages.
    size_t queued() { return test::CountFiles(data / "Queue"); }
    // The proxy writes its log lines in batches.
    int logged(const QByteArray& text, int expected)
    {
        // Waits up to 5 seconds for at least the expected count, then returns the actual count, so
        // extra lines show up as a mismatch.
        test::WaitUntil([&] { return proxy.countInLog(text) >= expected; }, 5000);
        return proxy.countInLog(text);
    }

    fs::path site;
    std::unique_ptr<CertificateAuthority> testAuthority;
};

TEST_F(HttpsTest, ReadTunnelsStorePagesUnderTheirHttpsAddressesAndTheViewerGetsThemWithoutTheOrigin)
{
    TlsOrigin origin(site, certificate("127.0.0.1"));
    ASSERT_TRUE(origin.ready()) << origin.output().toStdString();
    ASSERT_TRUE(startProxy({"--intercept-tls"}));

    // Two pages on one kept-alive connection inside one tunnel.
    Answer both = Curl(proxy.port(), localAuthorityFile(), {origin.url("/a.html"), origin.url("/b.html")}, "Mozilla/5.0");
    ASSERT_EQ(both.exitCode, 0) << both.body.toStdString() << proxy.log().toStdString();
    EXPECT_TRUE(both.body.contains("Second page"));
    // Two GETs logged against one CONNECT show that both pages went through a single tunnel.
    EXPECT_EQ(logged("GET https://127.0.0.1:", 2), 2) << proxy.log().toStdString();
    EXPECT_EQ(proxy.countInLog("CONNECT 127.0.0.1:"), 1) << proxy.log().toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return queued() == 2; }, 10000)) << proxy.log().toStdString();
    EXPECT_TRUE(fs::is_regular_file(fsPath(fileOf(origin.url("/a.html")))));
    // The stored file's name marks the scheme with " (https)" before the path.
    EXPECT_NE(fileOf(origin.url("/a.html")).find(" (https)/a.html"), std::string::npos);

    // The queue check takes them into the history with their https
    // addresses and titles, and a full scan finds the same rows.
    std::string queueOut, searchOut, rescanOut;
    // "queue --now" processes the queue at once instead of waiting.
    ASSERT_EQ(test::RunCli(cache, data.string(), "queue --now", &queueOut), 0) << queueOut;
    ASSERT_EQ(test::RunCli(cache, data.string(), "search --sort url --asc", &searchOut), 0) << searchOut;
    EXPECT_NE(searchOut.find(origin.url("/a.html").toStdString()), std::string::npos) << searchOut;
    EXPECT_NE(searchOut.find("Second page"), std::string::npos) << searchOut;
    // "scan" rebuilds the rows from the cache files. Identical search output shows the files alone
    // carry each https address and title.
    ASSERT_EQ(test::RunCli(cache, data.string(), "scan", &rescanOut), 0) << rescanOut;
    ASSERT_EQ(test::RunCli(cache, data.string(), "search --sort url --asc", &rescanOut), 0);
    EXPECT_EQ(rescanOut, searchOut);

    // The viewer's requests come from the cache, and a page the cache
    // lacks is never fetched for it.
    origin.stop();
    // With the origin stopped, a 200 for the viewer's request can only come from the cache.
    Answer cached = Curl(proxy.port(), localAuthorityFile(), {origin.url("/b.html")}, "Mozilla/5.0 Tracewood");
    EXPECT_EQ(cached.status, 200);
    EXPECT_TRUE(cached.body.contains("Second page"));
    // c.html was never stored. 404 shows the viewer's miss is answered locally, not fetched.
    Answer missing = Curl(proxy.port(), localAuthorityFile(), {origin.url("/c.html")}, "Mozilla/5.0 Tracewood");
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HttpsTest, OriginsWithBadCertificatesAreRefusedWithTheReasonAndNothingIsStored)
{
    std::string error;
    // An authority the proxy does not trust, used to sign the third case.
    auto stranger = CertificateAuthority::open(test::MakeTempDir("stranger").string(), error);
    ASSERT_TRUE(stranger) << error;
    struct Case {
        const char* name;
        SiteCertificate certificate;
        const char* reason;
    };
    // Expired: starts 30 days ago and lasts one day, so it ended 29 days before the test. Another
    // name: valid, but for other.example.ru rather than 127.0.0.1.
    const Case cases[] = {
        {"expired", certificate("127.0.0.1", -30 * kDay, kDay), "certificate has expired"},
        {"another name", certificate("other.example.ru"), "mismatch"},
        {"unknown authority", *stranger->issueCertificate("127.0.0.1", -kDay, 30 * kDay, error),
         "self-signed certificate"},
    };
    ASSERT_TRUE(startProxy({"--intercept-tls"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsOrigin origin(site, c.certificate);
        ASSERT_TRUE(origin.ready()) << origin.output().toStdString();
        Answer answer = Curl(proxy.port(), localAuthorityFile(), {origin.url("/a.html")}, "Mozilla/5.0");
        // The proxy answers 502 with a page that quotes the verification reason, and stores
        // nothing.
        EXPECT_EQ(answer.status, 502);
        EXPECT_TRUE(answer.body.contains("cannot be trusted")) << answer.body.toStdString();
        EXPECT_TRUE(answer.body.contains(c.reason)) << answer.body.toStdString();
    }
    // A short wait lets any late write appear before the folders are counted as empty.
    QTest::qWait(300);
    EXPECT_EQ(test::CountFiles(fsPath(cache)), 0u);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(HttpsTest, OnlyTheViewersTunnelsAreReadUnlessAskedAndListedHostsStayBlind)
{
    TlsOrigin origin(site, certificate("127.0.0.1"));
    ASSERT_TRUE(origin.ready()) << origin.output().toStdString();
    // Started without --intercept-tls.
    ASSERT_TRUE(startProxy({}));
    // A browser's own tunnel reaches the origin untouched: its certificate
    // is the origin's.
    Answer blind = Curl(proxy.port(), testAuthorityFile(), {origin.url("/a.html")}, "Mozilla/5.0");
    EXPECT_EQ(blind.status, 200) << blind.body.toStdString();
    EXPECT_EQ(logged(" tunnel ", 1), 1) << proxy.log().toStdString();
    // The viewer's is read with the local authority's certificate.
    Answer viewer = Curl(proxy.port(), localAuthorityFile(), {origin.url("/a.html")}, "Mozilla/5.0 Tracewood");
    EXPECT_EQ(viewer.status, 404) << viewer.body.toStdString();
    EXPECT_EQ(logged(" intercept ", 1), 1) << proxy.log().toStdString();

    test::ProxyProcess listing;
    ASSERT_TRUE(startProxy(listing, {"--intercept-tls", "--no-intercept", "example.ru, 127.0.0.1"}));
    Answer listed = Curl(listing.port(), testAuthorityFile(), {origin.url("/a.html")}, "Mozilla/5.0 Tracewood");
    EXPECT_EQ(listed.status, 200) << listed.body.toStdString();
    test::WaitUntil([&] { return listing.countInLog(" tunnel ") >= 1; }, 5000);
    EXPECT_EQ(listing.countInLog(" tunnel "), 1) << listing.log().toStdString();
    EXPECT_EQ(listing.countInLog(" intercept "), 0) << listing.log().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(test::CountFiles(fsPath(cache)), 0u);
}

TEST_F(HttpsTest, OtherMethodsInsideAReadTunnelGoToTheOriginAndAreNotStored)
{
    TlsOrigin origin(site, certificate("127.0.0.1"));
    ASSERT_TRUE(origin.ready()) << origin.output().toStdString();
    ASSERT_TRUE(startProxy({"--intercept-tls"}));
    // Python's file server answers POST itself: 501.
    Answer posted = Curl(proxy.port(), localAuthorityFile(), {origin.url("/a.html")}, "Mozilla/5.0", {"-d", "x=1"});
    EXPECT_EQ(posted.status, 501) << posted.body.toStdString() << proxy.log().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(test::CountFiles(fsPath(cache)), 0u);
}

// Needs a network namespace of its own (ctest runs it through
// tests/viewer/run-isolated.sh), since the browser would call its vendor's
// services through the proxy otherwise.
bool networkIsIsolated()
{
    // The network counts as isolated only when no non-loopback interface is up.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (!(interface.flags() & QNetworkInterface::IsLoopBack) && (interface.flags() & QNetworkInterface::IsUp))
            return false;
    return true;
}

TEST_F(HttpsTest, BrowserChromiumTrustingTheLocalAuthorityRecordsHttpsPages)
{
    QString chromium = QStandardPaths::findExecutable("chromium");
    QString certutil = QStandardPaths::findExecutable("certutil");
    if (!networkIsIsolated() || chromium.isEmpty() || certutil.isEmpty())
        GTEST_SKIP() << "needs chromium, certutil and a network namespace of its own";
    TlsOrigin origin(site, certificate("127.0.0.1"));
    ASSERT_TRUE(origin.ready()) << origin.output().toStdString();
    ASSERT_TRUE(startProxy({"--intercept-tls"}));

    // The user's step: trust the local authority in the browser's NSS
    // database (HOME is the test's own).
    fs::path nss = fs::path(qEnvironmentVariable("HOME").toStdString()) / ".pki" / "nssdb";
    fs::create_directories(nss);
    QString database = "sql:" + QString::fromStdString(nss.string());
    // -N creates an empty-password database. -A adds the local authority with trust "C,,", a CA
    // trusted for TLS servers.
    ASSERT_EQ(QProcess::execute(certutil, {"-d", database, "-N", "--empty-password"}), 0);
    ASSERT_EQ(QProcess::execute(certutil, {"-d", database, "-A", "-t", "C,,", "-n", "Tracewood", "-i",
                                           QString::fromStdString(localAuthorityFile().string())}),
              0);
    // One profile is shared by both page loads.
    fs::path profile = test::MakeTempDir("chromium");
    for (const char* path : {"/a.html", "/b.html"}) {
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + QString::fromStdString(profile.string()),
                                 "--proxy-server=http://127.0.0.1:" + QString::number(proxy.port()),
                                 "--proxy-bypass-list=<-loopback>", "--dump-dom", QString(origin.url(path))});
        ASSERT_TRUE(browser.waitForFinished(60000));
        QByteArray dom = browser.readAllStandardOutput();
        // A title in the DOM shows the page loaded through the intercepted tunnel.
        EXPECT_TRUE(dom.contains("<title>")) << path << ": " << dom.toStdString() << proxy.log().toStdString();
    }
    // At least two queued pages, one for each path loaded.
    ASSERT_TRUE(test::WaitUntil([&] { return queued() >= 2; }, 10000)) << proxy.log().toStdString();
    std::string out, rows, again;
    ASSERT_EQ(test::RunCli(cache, data.string(), "queue --now", &out), 0) << out;
    ASSERT_EQ(test::RunCli(cache, data.string(), "search --sort url --asc", &rows), 0) << rows;
    EXPECT_NE(rows.find(origin.url("/a.html").toStdString()), std::string::npos) << rows;
    EXPECT_NE(rows.find(origin.url("/b.html").toStdString()), std::string::npos) << rows;
    EXPECT_NE(rows.find("Second page"), std::string::npos) << rows;
    // As in the first test, a rescan must reproduce the same rows from the cache files alone.
    ASSERT_EQ(test::RunCli(cache, data.string(), "scan", &out), 0) << out;
    ASSERT_EQ(test::RunCli(cache, data.string(), "search --sort url --asc", &again), 0);
    EXPECT_EQ(again, rows);
}

}  // namespace
}  // namespace tw
