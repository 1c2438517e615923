// The proxy's parts on their own: body framing, the proxy's own address,
// and the cache store's confinement to its root.
#include "cacheproxy/CacheStore.h"
#include "cacheproxy/HttpMessage.h"
#include "cacheproxy/SocketStream.h"

#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <netdb.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace tw::proxy;

TEST(ContentLength, OnlyOneAgreedNumberFramesABody)
{
    struct Case {
        std::vector<QByteArray> values;
        BodyLength::Kind kind;
        qint64 bytes;
    };
    // Repeated fields and comma lists frame a body only when every value agrees. A negative,
    // non-numeric or empty value, or one above the qint64 range, is Invalid with bytes 0.
    const Case cases[] = {
        {{}, BodyLength::Absent, 0},
        {{"0"}, BodyLength::Length, 0},
        {{"1234"}, BodyLength::Length, 1234},
        {{"10", "10"}, BodyLength::Length, 10},
        {{"10, 10"}, BodyLength::Length, 10},
        {{"10", "20"}, BodyLength::Invalid, 0},
        {{"10, 20"}, BodyLength::Invalid, 0},
        {{"-1"}, BodyLength::Invalid, 0},
        {{"12abc"}, BodyLength::Invalid, 0},
        {{""}, BodyLength::Invalid, 0},
        {{"99999999999999999999999"}, BodyLength::Invalid, 0},
    };
    for (const Case& c : cases) {
        MessageHead head{"HTTP/1.1", "200", "OK", {}};
        for (const QByteArray& value : c.values)
            head.add("Content-Length", value);
        BodyLength length = ContentLengthOf(head);
        // The serialized head shows which case failed.
        EXPECT_EQ(length.kind, c.kind) << head.serialize().constData();
        EXPECT_EQ(length.bytes, c.bytes) << head.serialize().constData();
    }
}

// Numeric address and port only, so no name lookup happens. No family is set in hints, so both
// IPv4 and IPv6 literals resolve; the first result is copied into the Endpoint.
Endpoint endpoint(const char* address, int port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    EXPECT_EQ(::getaddrinfo(address, std::to_string(port).c_str(), &hints, &found), 0) << address;
    Endpoint result;
    std::memcpy(&result.address, found->ai_addr, found->ai_addrlen);
    result.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return result;
}

TEST(OwnAddress, TheListenersAddressOrAnyLocalOneWhenItListensOnAll)
{
    struct Case {
        const char* listener;
        const char* candidate;
        int candidatePort;
        bool same;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 8080, true},
        {"127.0.0.1", "127.0.0.1", 8081, false},
        {"127.0.0.1", "127.0.0.2", 8080, false},
        {"0.0.0.0", "127.0.0.1", 8080, true},
        {"0.0.0.0", "127.0.0.9", 8080, true},
        {"0.0.0.0", "192.0.2.1", 8080, false},  // a documentation address, not this machine's
        {"0.0.0.0", "127.0.0.1", 8081, false},
        {"::", "::1", 8080, true},
        {"::1", "::1", 8080, true},
        {"::1", "127.0.0.1", 8080, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameListener(endpoint(c.listener, 8080), endpoint(c.candidate, c.candidatePort)), c.same)
            << c.listener << " / " << c.candidate << ":" << c.candidatePort;
}

TEST(HeadReading, PipelinedHeadsComeOneByOneWithTheBytesBehindThem)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The stream owns pair[0] through UniqueFd; the test writes on pair[1].
    SocketStream stream{UniqueFd(pair[0])};
    // The first head ends with CRLF and the second with bare LF, so both line endings are
    // accepted. "rest" follows as bytes that are not a head.
    const char wire[] = "GET /a HTTP/1.1\r\nHost: a\r\n\r\nGET /b HTTP/1.0\nX: y\n\nrest";
    ASSERT_EQ(::write(pair[1], wire, sizeof wire - 1), static_cast<ssize_t>(sizeof wire - 1));
    ::close(pair[1]);
    HeadReader reader;
    MessageHead head;
    ASSERT_EQ(reader.next(stream, Deadline::in(std::chrono::seconds(2)), head), HeadReader::Outcome::Head);
    EXPECT_EQ(head.second, "/a");
    ASSERT_EQ(reader.next(stream, Deadline::in(std::chrono::seconds(2)), head), HeadReader::Outcome::Head);
    EXPECT_EQ(head.second, "/b");
    // Looked up as "x" but sent as "X", so field names match regardless of case.
    EXPECT_EQ(head.field("x"), "y");
    // takeBuffered hands over the bytes already read past the last head; after that the stream has
    // only its end left.
    EXPECT_EQ(reader.takeBuffered(), "rest");
    EXPECT_EQ(reader.next(stream, Deadline::in(std::chrono::seconds(2)), head), HeadReader::Outcome::Closed);
}

class CacheStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test::MakeTempDir("cache");
        outside = test::MakeTempDir("outside");
        data = test::MakeTempDir("data");
        fs::create_directories(data / "Queue");
        // Code-page text ending in "/", the form the naming library takes for a cache root.
        cacheRoot = fromFsPath(root) + "/";
        store = std::make_unique<CacheStore>(cacheRoot, fromFsPath(data) + "/", naming);
        // An empty openError is the store's sign that it opened.
        ASSERT_EQ(store->openError(), "");
    }
    fs::path fileOf(const std::string& url) { return fsPath(naming.Url2FileName(cacheRoot, url)); }
    // Spools the text and stores it without the flag. It stops at the first failing step, with the
    // reason left in `error`.
    bool storeText(const std::string& url, const std::string& text, std::string& error)
    {
        auto spool = store->newSpool(error);
        return spool && spool->append(text.data(), text.size(), error) && store->store(url, *spool, false, error);
    }
    // Each stored page adds one file to Queue, so this count is the number of pages announced.
    size_t queued() { return static_cast<size_t>(std::distance(fs::directory_iterator(data / "Queue"), {})); }

    CacheNaming naming{test::BinDir().string()};
    fs::path root, outside, data;
    std::string cacheRoot;
    std::unique_ptr<CacheStore> store;
};

TEST_F(CacheStoreTest, LinksThatLeaveTheCacheAreNeitherServedNorWrittenThrough)
{
    // The site folder is a link out of the cache; another site's folder is a
    // link that stays inside; a page is a link to a file outside.
    test::WriteFile(outside / "a.html", "outside page");
    // A site folder that is a link leading out of the cache.
    fs::create_directory_symlink(outside, root / "out.example.ru");
    fs::create_directories(root / "real.example.ru");
    test::WriteFile(root / "real.example.ru" / "a.html", "inside page");
    // A relative target resolves against the link's own folder, so this link stays inside the
    // cache.
    fs::create_directory_symlink("real.example.ru", root / "alias.example.ru");
    fs::create_directories(root / "leaf.example.ru");
    // A page that is itself a link to a file outside.
    fs::create_symlink(outside / "a.html", root / "leaf.example.ru" / "a.html");

    EXPECT_FALSE(store->open("http://out.example.ru/a.html"));
    EXPECT_FALSE(store->open("http://leaf.example.ru/a.html"));
    auto inside = store->open("http://alias.example.ru/a.html");
    ASSERT_TRUE(inside) << "a link that stays inside is followed";
    // 11 is the length of "inside page", so the page reached through the alias is the real one.
    EXPECT_EQ(inside->status.st_size, 11);

    std::string error;
    // Writing through a folder link that leaves the cache is refused, and nothing appears outside.
    EXPECT_FALSE(storeText("http://out.example.ru/new.html", "new", error));
    EXPECT_FALSE(fs::exists(outside / "new.html"));
    // Storing over a link replaces the link, never the file it points to.
    ASSERT_TRUE(storeText("http://leaf.example.ru/a.html", "stored page", error)) << error;
    EXPECT_EQ(test::ReadFile(outside / "a.html"), "outside page");
    EXPECT_FALSE(fs::is_symlink(root / "leaf.example.ru" / "a.html"));
    EXPECT_EQ(test::ReadFile(root / "leaf.example.ru" / "a.html"), "stored page");
    // Only the leaf store succeeded, so exactly one queue file exists.
    EXPECT_EQ(queued(), 1u) << "only the stored page is announced";
}

TEST_F(CacheStoreTest, AStoredPageReplacesTheOldOneWholeAndCarriesItsFlag)
{
    std::string error;
    std::string url = "http://site.example.ru/news/a.html";
    ASSERT_TRUE(storeText(url, "first", error)) << error;
    auto spool = store->newSpool(error);
    ASSERT_TRUE(spool);
    // Nine bytes, the length of the literal, stored exactly as given.
    ASSERT_TRUE(spool->append("\x1f\x8b packed", 9, error));
    // With the flag true, the stored page is marked as a system file, as checked below.
    ASSERT_TRUE(store->store(url, *spool, true, error)) << error;
    EXPECT_EQ(test::ReadFile(fileOf(url)), "\x1f\x8b packed");
    EXPECT_TRUE(IsSystemFile(fromFsPath(fileOf(url))));
    // Each store announces once, including the replacement.
    EXPECT_EQ(queued(), 2u);
    // Nothing but the page lies in its folder: no temporary name is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(fileOf(url).parent_path()), {}), 1);
    // A spool given up leaves nothing.
    { auto dropped = store->newSpool(error); ASSERT_TRUE(dropped); dropped->append("x", 1, error); }
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files += entry.is_regular_file();
    // Only the stored page is a regular file under the cache root; the dropped spool left nothing.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace tw
