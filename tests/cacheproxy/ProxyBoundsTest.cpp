// The proxy against origins that misbehave and clients that stay: every
// client gets an answer within the fetch deadline, memory stays bounded
// while large bodies pass, nothing broken is stored, and one kept-alive
// connection carries many requests.
#include "LoopbackPeers.h"

#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/ProxyCacheFixture.h"
#include "support/ProxyProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <csignal>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::ProxyClient;
using test::ScriptedOrigin;
using Clock = std::chrono::steady_clock;

// `fields` must end each field with "\r\n" or be empty. okHead("") gives a head without
// Content-Length, whose body runs until the connection ends.
std::string okHead(const std::string& fields)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + fields + "\r\n";
}

std::string pageBody(const std::string& path) { return "<html><title>page " + path + "</title></html>"; }

// What the origin does for each path.
void Answer(ScriptedOrigin& origin, int socket, const std::string& path)
{
    // Runs on the origin's connection thread. Each sending loop ends only when send fails, that is
    // once the proxy has closed its side or the origin is stopping.
    const std::string block(64 * 1024, 'b');
    if (path == "/drip") {
        origin.send(socket, okHead("Content-Length: 100000\r\n"));
        // One byte every 100 ms of a declared 100000, so the whole body would take about 10000 s;
        // only the proxy's deadline can end the fetch.
        while (origin.send(socket, "x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else if (path == "/silent" || path == "/huge-declared") {
        if (path == "/huge-declared")
            origin.send(socket, okHead("Content-Length: 100000000000\r\n") + "start");
        origin.holdUntilClosed(socket);
    } else if (path == "/endless") {
        // No Content-Length, so the body has no end, sent in 64 KiB blocks for as long as the
        // proxy reads.
        origin.send(socket, okHead(""));
        while (origin.send(socket, block)) {
        }
    } else if (path.starts_with("/big/")) {
        // The size follows the five characters of "/big/". It is sent in 64 KiB pieces with a
        // shorter last one: 5000000 is 76 full blocks and one of 19264 bytes.
        long long size = std::stoll(path.substr(5));
        origin.send(socket, okHead("Content-Length: " + std::to_string(size) + "\r\n"));
        for (long long sent = 0; sent < size; sent += static_cast<long long>(block.size()))
            if (!origin.send(socket, std::string_view(block).substr(0, std::min<long long>(block.size(), size - sent))))
                return;
    } else if (path == "/echo-later") {
        // A tunnel's far end: answers only after the client has ended its
        // side, a second later.
        origin.holdUntilClosed(socket);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        origin.send(socket, "late answer");
    } else if (path == "/short") {
        // Declares 1000 bytes but sends 400; serve then closes the socket, so the body ends short.
        origin.send(socket, okHead("Content-Length: 1000\r\n") + std::string(400, 's'));
    } else if (path == "/conflicting") {
        // Two Content-Length fields that disagree; the 20 bytes sent match only the second.
        origin.send(socket, okHead("Content-Length: 10\r\nContent-Length: 20\r\n") + std::string(20, 'c'));
    } else if (path == "/conflicting-list") {
        origin.send(socket, okHead("Content-Length: 10, 20\r\n") + std::string(20, 'c'));
    } else if (path.starts_with("/page")) {
        // A body that names its path, so each answer shows which request it belongs to.
        std::string body = pageBody(path);
        origin.send(socket, okHead("Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
    }
    // Any other path: the connection ends without an answer.
}

// The absolute URL in the request line is what a proxy receives; `fields` go just before the blank
// line that ends the head.
std::string Get(const std::string& url, const std::string& fields = "", const std::string& agent = "Mozilla/5.0")
{
    return "GET " + url + " HTTP/1.1\r\nHost: x\r\nUser-Agent: " + agent + "\r\n" + fields + "\r\n";
}

// The history viewer's request: never fetched.
std::string ViewerGet(const std::string& url) { return Get(url, "", "Tracewood"); }

// Collects everything that is not a directory, so a stray link or temporary file also shows up in
// a comparison.
std::vector<fs::path> filesUnder(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(entry.path());
    return files;
}

struct Timed {
    ProxyClient::Response response;
    long long ms = 0;
};

// One request on its own connection, on a thread of its own.
std::future<Timed> AskLater(int port, std::string request, int timeoutMs)
{
    // launch::async starts the thread at once, so all requests run together; ms covers connect,
    // send and read, measured on that thread.
    return std::async(std::launch::async, [=] {
        auto start = Clock::now();
        ProxyClient client(port);
        client.send(request);
        Timed timed;
        timed.response = client.read(timeoutMs);
        timed.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return timed;
    });
}

class ProxyBoundsTest : public test::ProxyCacheFixture {
protected:
    ProxyBoundsTest() : ProxyCacheFixture(false) {}
    fs::path fileOf(const std::string& url) { return fsPath(ProxyCacheFixture::fileOf(url)); }
    bool queueIsEmpty() { return queueFiles().empty(); }

    // Each test gets its own origin on a fresh port, answering by Answer.
    ScriptedOrigin origin{Answer};
};

TEST_F(ProxyBoundsTest, BrokenAnswersGetAnErrorWithinTheDeadlineAndAreNeverStored)
{
    const int timeoutSeconds = 2;
    // The /big/5000000 case below is expected to be refused under this "--max-page-size" value.
    startProxy(timeoutSeconds, {"--max-page-size", "4"});
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/drip", 504},         {"/silent", 504},     {"/endless", 502},          {"/big/5000000", 502},
        {"/huge-declared", 502}, {"/short", 502},     {"/conflicting", 502},      {"/conflicting-list", 502},
        {"/no-answer", 502},
    };
    // Every case twice, all at once.
    std::vector<std::pair<const Case*, std::future<Timed>>> running;
    // 9 cases twice gives 18 broken fetches open at the same time.
    for (int copy = 0; copy < 2; ++copy)
        for (const Case& c : cases)
            running.emplace_back(&c, AskLater(proxy.port(), Get(origin.url(c.path)), 20000));

    // Meanwhile a cached page comes at once.
    std::string cachedUrl = "http://cached.example.ru/page.html";
    test::WriteFile(fileOf(cachedUrl), "<title>Cached</title>");
    // Gives the broken fetches time to be under way, so the cache hit below competes with them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Timed hit = AskLater(proxy.port(), Get(cachedUrl), 5000).get();
    EXPECT_EQ(hit.response.status, 200);
    EXPECT_LT(hit.ms, 1000) << "a cache hit waits for no origin";

    for (auto& [c, future] : running) {
        Timed timed = future.get();
        EXPECT_EQ(timed.response.status, c->status) << c->path << "\n" << timed.response.head;
        EXPECT_TRUE(timed.response.complete) << c->path << ": the error page comes whole";
        // The bound is the 2 s fetch deadline plus 3 s of slack, i.e. 5000 ms.
        EXPECT_LT(timed.ms, timeoutSeconds * 1000 + 3000) << c->path;
        EXPECT_FALSE(fs::exists(fileOf(origin.url(c->path)))) << c->path << " was stored";
    }
    EXPECT_TRUE(queueIsEmpty());
    // The only file left under the cache is the one the test wrote itself.
    EXPECT_EQ(filesUnder(fsPath(cache)), std::vector<fs::path>{fileOf(cachedUrl)}) << "no leftover of a broken body";
}

TEST_F(ProxyBoundsTest, EightLargeFetchesAtOnceStayUnderTheMemoryCap)
{
    startProxy(60);
    // Sizes 40000000 to 40000003, so every URL and file differs. Together the four bodies come to
    // about 152.6 MiB, more than the 150 MiB cap below, so they cannot all be held in memory at
    // once.
    const long long size = 40'000'000;
    std::vector<std::future<Timed>> stored, refused;
    for (int i = 0; i < 4; ++i) {
        stored.push_back(AskLater(proxy.port(), Get(origin.url("/big/" + std::to_string(size + i))), 60000));
        // The query gives every endless request its own URL.
        refused.push_back(AskLater(proxy.port(), Get(origin.url("/endless?" + std::to_string(i))), 60000));
    }
    for (int i = 0; i < 4; ++i) {
        Timed whole = stored[i].get();
        EXPECT_EQ(whole.response.status, 200);
        EXPECT_EQ(static_cast<long long>(whole.response.body.size()), size + i);
        fs::path file = fileOf(origin.url("/big/" + std::to_string(size + i)));
        // Storing may finish after the client has the whole answer, so the test waits up to 20 s
        // for the file.
        EXPECT_TRUE(test::WaitUntil([&] { return fs::exists(file); }, 20000));
        EXPECT_EQ(static_cast<long long>(fs::file_size(file)), size + i);
        EXPECT_EQ(refused[i].get().response.status, 502) << "an endless body passes the page limit";
    }
    // VmHWM is the peak since the process started, so it covers every fetch above; 150 * 1024 kB
    // is 150 MiB.
    long peakKb = test::PeakResidentKb(proxy.pid());
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 150 * 1024) << "the proxy's peak resident memory";
    std::printf("proxy peak resident memory over eight large fetches: %ld kB\n", peakKb);
}

TEST_F(ProxyBoundsTest, AKeptAliveConnectionServesSeveralRequests)
{
    startProxy(5);
    std::string url = origin.url("/page/a");
    ProxyClient client(proxy.port());
    auto expectPage = [&](const ProxyClient::Response& r, const char* what) {
        EXPECT_EQ(r.status, 200) << what << "\n" << r.head;
        EXPECT_EQ(r.body, pageBody("/page/a")) << what;
        EXPECT_NE(r.head.find("Connection: keep-alive"), std::string::npos) << what << "\n" << r.head;
    };
    ASSERT_TRUE(client.send(Get(url)));
    // The first request for /page/a fetches it from the origin and stores it.
    expectPage(client.read(5000), "fetched");
    ASSERT_TRUE(client.send(ViewerGet(url)));
    expectPage(client.read(5000), "from the cache");
    // Read with headOnly, since the answer to HEAD names a length it never sends.
    ASSERT_TRUE(client.send("HEAD " + url + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.read(5000, true).status, 200);
    ASSERT_TRUE(client.send(ViewerGet("http://missing.example.ru/x")));
    EXPECT_EQ(client.read(5000).status, 404) << "a miss keeps the connection too";
    // Two requests in one write, answered in order.
    ASSERT_TRUE(client.send(Get(url) + Get(origin.url("/page/b"))));
    expectPage(client.read(5000), "first of two");
    EXPECT_EQ(client.read(5000).body, pageBody("/page/b"));
    ASSERT_TRUE(client.send(Get(url, "Connection: close\r\n")));
    EXPECT_EQ(client.read(5000).status, 200);
    EXPECT_TRUE(client.closedByPeer(2000)) << "closed when the client asks";
    // Only /page/a's first request and /page/b reached the origin; every other /page/a came from
    // the cache, including the one with Connection: close.
    EXPECT_EQ(origin.requests(), 2) << "each page fetched once";

    // HTTP/1.0 keeps the connection only when asked to.
    ProxyClient old(proxy.port());
    ASSERT_TRUE(old.send("GET " + url + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    ProxyClient::Response kept = old.read(5000);
    EXPECT_NE(kept.head.find("Connection: keep-alive"), std::string::npos) << kept.head;
    // An HTTP/1.0 request without keep-alive is answered and the connection then ends.
    ASSERT_TRUE(old.send("GET " + url + " HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(old.read(5000).status, 200);
    EXPECT_TRUE(old.closedByPeer(2000));
}

TEST_F(ProxyBoundsTest, AProxyKilledWhileStoringLeavesOnlyWholePagesAndTruthfulQueueFiles)
{
    startProxy(5);
    // Four clients fetch new pages without pause until the proxy dies.
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    // Each client uses its own connection and asks for a new URL every time (client number and
    // counter), so every answer is a fresh fetch followed by a store.
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            ProxyClient client(proxy.port());
            for (int n = 0; !killed && n < 100000; ++n)
                if (!client.send(Get(origin.url("/page/" + std::to_string(c) + "-" + std::to_string(n)))) ||
                    client.read(5000).status != 200)
                    return;
        });
    // 700 ms of storing under load before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(static_cast<pid_t>(proxy.pid()), SIGKILL);
    // Set after the kill; a client blocked in read returns once the dead proxy's connection ends,
    // and then stops.
    killed = true;
    for (std::thread& client : clients)
        client.join();

    size_t announced = 0;
    for (const auto& entry : fs::directory_iterator(data / "Queue")) {
        // A file under any other extension counts as a queue file caught half written.
        ASSERT_EQ(entry.path().extension(), ".que") << "a queue file half written: " << entry.path();
        std::string line = test::ReadFile(entry.path());
        // The first CRLF-ended line of a queue file is the page's path.
        fs::path page = fsPath(line.substr(0, line.find("\r\n")));
        ASSERT_TRUE(fs::exists(page)) << "the queue names a page that is not there: " << page;
        ++announced;
    }
    EXPECT_GT(announced, 0u);
    for (const fs::path& file : filesUnder(fsPath(cache))) {
        std::string url = naming->FileName2Url(cache, fromFsPath(file));
        ASSERT_FALSE(url.empty()) << "not a page: " << file;
        // Cutting at "/page" recovers the path the body was built from, e.g. ".../page/2-17" gives
        // "/page/2-17", so a partly written page fails here.
        EXPECT_EQ(test::ReadFile(file), pageBody(url.substr(url.find("/page")))) << file;
    }
}

TEST_F(ProxyBoundsTest, ATunnelCarriesEachDirectionToItsEndWithoutSpinning)
{
    startProxy(2);
    ProxyClient client(proxy.port());
    // The origin reads the next head sent through the tunnel, and pathOf takes its second word,
    // "/echo-later".
    client.send("CONNECT 127.0.0.1:" + std::to_string(origin.port()) + " HTTP/1.1\r\n\r\n");
    // headOnly, since the 200 that opens a tunnel carries no body.
    ASSERT_EQ(client.read(5000, true).status, 200);
    client.send("OPAQUE /echo-later X\r\n\r\n");
    client.closeWrite();
    long cpuBefore = test::CpuMs(proxy.pid());
    EXPECT_EQ(client.readToEnd(5000), "late answer") << "the answer after the client's end, then the end";
    long cpuUsed = test::CpuMs(proxy.pid()) - cpuBefore;
    // The origin holds the answer back for a second; the proxy's CPU time over that second has to
    // stay under 300 ms.
    EXPECT_LT(cpuUsed, 300) << "the proxy waited a second with one side ended";
}

TEST_F(ProxyBoundsTest, TheProxysOwnAddressIsRefused)
{
    startProxy(2);
    std::string self = "127.0.0.1:" + std::to_string(proxy.port());
    // Two CONNECTs naming the proxy by address and by name, and a GET to itself; each goes on a
    // fresh connection and must be refused with 403.
    for (const std::string& request :
         {"CONNECT " + self + " HTTP/1.1\r\n\r\n", "CONNECT localhost:" + std::to_string(proxy.port()) + " HTTP/1.1\r\n\r\n",
          Get("http://" + self + "/loop.html")}) {
        ProxyClient client(proxy.port());
        client.send(request);
        EXPECT_EQ(client.read(5000).status, 403) << request;
    }
    ProxyClient after(proxy.port());
    after.send(Get(origin.url("/page/after")));
    EXPECT_EQ(after.read(5000).status, 200) << "still serving";
    EXPECT_EQ(proxy.stop(), 0);
    // Exactly the two CONNECTs that were sent are logged, and /loop.html once; a request the proxy
    // forwarded to itself would show up as an extra entry.
    EXPECT_EQ(proxy.countInLog("CONNECT "), 2) << "no request nests inside another\n" << proxy.log().toStdString();
    EXPECT_EQ(proxy.countInLog("/loop.html"), 1);
}

}  // namespace
}  // namespace tw
