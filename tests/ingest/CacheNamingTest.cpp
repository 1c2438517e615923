// The naming library through the program's loader: the layout on examples,
// the round trip over a table of nasty URLs and over generated ones, and the
// failures that the program logs as "004".
#include "IngestFixture.h"
#include "ingest/CacheNaming.h"
#include "support/Fixtures.h"

#include <map>
#include <random>

namespace tw::test {
namespace {

const std::string kRoot = "/var/cache/brimstash/";

class CacheNamingTest : public IngestTest {
protected:
    CacheNaming naming{BinDir().string()};

    // Every name below the root is a valid, distinct Linux file name.
    static void expectValidNames(const std::string& file)
    {
        // ASSERT_EQ only leaves this helper, so the name checks below still run in the calling
        // test. compare(0, size, kRoot) == 0 means the file starts with the root, and this holds
        // only because kRoot ends in a slash, leaving a relative part that starts at a name.
        ASSERT_EQ(file.compare(0, kRoot.size(), kRoot), 0) << file;
        std::string relative = file.substr(kRoot.size());
        size_t start = 0;
        for (;;) {
            size_t slash = relative.find('/', start);
            // A substr length of npos takes the rest of the string. For example, "h/a#/b" splits
            // into "h", "a#" and "b", and the last piece ends the loop.
            std::string name = relative.substr(start, slash == std::string::npos ? slash : slash - start);
            EXPECT_FALSE(name.empty()) << file;
            EXPECT_NE(name, ".") << file;
            EXPECT_NE(name, "..") << file;
            // 255 bytes is the longest single name common Linux file systems take, so the cutting
            // rule must keep every piece within it.
            EXPECT_LE(name.size(), 255u) << file;
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }

    void expectRoundTrip(const std::string& url)
    {
        std::string file = naming.Url2FileName(kRoot, url);
        expectValidNames(file);
        EXPECT_EQ(naming.FileName2Url(kRoot, file), url) << file;
    }
};

TEST_F(CacheNamingTest, LaysPagesOutBySiteAndPath)
{
    ASSERT_TRUE(naming.isLoaded()) << naming.loadError();
    // The table shows the layout. An empty path becomes "#index" and a missing path becomes
    // "#noslash". Every folder piece ends in "#", so "news/2024/a.html" gives
    // "news#/2024#/a.html". A slash or space that is not a separator becomes an upper-case escape
    // such as "#2F" or "#20". A scheme or port other than the default is written in parentheses
    // after the host. Percent escapes in the URL stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/", "example.com/#index"},
        {"http://example.com", "example.com/#noslash"},
        {"http://example.com?x=1", "example.com/#noslash?x=1"},
        {"http://example.com/news/2024/a.html", "example.com/news#/2024#/a.html"},
        {"http://example.com/news", "example.com/news"},
        {"http://example.com/news/", "example.com/news#/#index"},
        {"http://example.com/news/?p=2", "example.com/news#/?p=2"},
        {"http://example.com/find?q=a/b&n=2", "example.com/find?q=a#2Fb&n=2"},
        {"http://example.com:8080/x.js", "example.com:8080/x.js"},
        {"https://Example.com:8443/Path", "Example.com:8443 (https)/Path"},
        {"HTTP://example.com/", "example.com (HTTP)/#index"},
        {"http://h/%D0%9F%D1%80.html", "h/%D0%9F%D1%80.html"},
        {"http://h/a b#c", "h/a#20b#23c"},
        {"http://h/../.", "h/..#/#2E"},
        {"http://h//x", "h/#/x"},
        {"http://user@[::1]:81/", "user@[::1]:81/#index"},
        {"http://h/" + Cp("Привет"), "h/#CF#F0#E8#E2#E5#F2"},
    };
    for (const auto& [url, relative] : cases) {
        EXPECT_EQ(naming.Url2FileName(kRoot, url), kRoot + relative) << url;
        EXPECT_EQ(naming.FileName2Url(kRoot, kRoot + relative), url) << relative;
    }
    // Successful mappings in both directions log nothing.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(CacheNamingTest, CutsLongNamesIntoFolders)
{
    std::string segment(600, 'a');
    std::string file = naming.Url2FileName(kRoot, "http://h/" + segment + "/x?" + std::string(300, 'q'));
    // Pieces are cut after 240 characters and marked "#+". The 600 a's become 240, 240 and 120,
    // and the last piece gets the folder "#". The query part "x?" plus 300 q's fills 2 + 238, so
    // 62 q's carry over. Every piece therefore stays at 242 bytes or less.
    EXPECT_EQ(file, kRoot + "h/" + std::string(240, 'a') + "#+/" + std::string(240, 'a') + "#+/" +
                        std::string(120, 'a') + "#/x?" + std::string(238, 'q') + "#+/" + std::string(62, 'q'));
    expectValidNames(file);
    // An escape is never cut in two.
    std::string escapes = naming.Url2FileName(kRoot, "http://h/" + std::string(239, 'b') + "##");
    // After 239 b's only one byte is left in the piece, and the three-byte "#23" does not fit
    // there. The cut comes first, and both escapes go to the next piece.
    EXPECT_EQ(escapes, kRoot + "h/" + std::string(239, 'b') + "#+/#23#23");
}

TEST_F(CacheNamingTest, RoundTripsNastyUrls)
{
    // The URLs spell the layout's own markers literally ("#index", "#noslash", "#+", "#2E",
    // "(https)"). They also include dot names, empty pieces, runs long enough to be cut, and high
    // bytes, so that each must be escaped rather than read as a marker.
    const std::string nasty[] = {
        "http://example.com/",
        "http://example.com",
        "http://example.com?",
        "http://example.com/?",
        "http://example.com/a?",
        "http://example.com/a/?",
        "http://example.com/a?b?c/d/../e",
        "http://example.com/a//b///",
        "http://example.com/.",
        "http://example.com/..",
        "http://example.com/.../....",
        "http://example.com/#index",
        "http://example.com/#noslash",
        "http://example.com/a#/b#+/c#2E",
        "http://example.com/%00%2F%2e%2E",
        "http://example.com/a b\tc\x7f\x01",
        "http://example.com/page.php?id=1&x=%D0%9F#frag",
        "http://.:1/..",
        "http://../",
        "http://a (https)/x",
        "http://a%20(b)/",
        "https://example.com:443/",
        "ftp://ftp.example.org/pub/file.tar.gz",
        "svn+ssh://h/x",
        "http://h/" + std::string(255, 'x'),
        "http://h/" + std::string(1000, '#'),
        "http://h/?" + std::string(2000, '/'),
        "http://h/" + std::string(241, '.'),
        "http://h/" + std::string(240, 'x') + "..",
        "http://h/" + std::string(240, 'x') + "/" + std::string(240, 'y') + "?",
        "http://" + std::string(200, 'h') + ":65535/",
        "http://h/\xff\xfe\x80\x98",
    };
    for (const std::string& url : nasty)
        expectRoundTrip(url);
    EXPECT_TRUE(logLines().empty());
}

// Random URLs over an alphabet of the characters that matter to the layout;
// every one maps to valid names, maps back to itself, and no two share a file.
TEST_F(CacheNamingTest, RoundTripsGeneratedUrls)
{
    // A fixed seed makes every run draw the same URLs, so a failure repeats.
    std::mt19937 random(20240611);
    // The alphabet holds the separators and markers the layout uses, together with control bytes
    // and high bytes.
    const std::string alphabet = "aZ09-._~%#?/&= +:;@!$'()*,\\\"<>|\x01\x7f\x80\xc0\xff";
    const std::string schemes[] = {"http", "https", "HTTP", "ftp", "a+b.c-1"};
    const std::string hosts[] = {"example.com", "EXAMPLE.com:8080", "[::1]:8443", "u:p@h", ".", "..", "h#1", "x (y)"};
    auto piece = [&](size_t maxLength) {
        std::string out;
        size_t length = std::uniform_int_distribution<size_t>(0, maxLength)(random);
        for (size_t i = 0; i < length; ++i)
            out += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        return out;
    };
    std::map<std::string, std::string> urlOfFile;
    for (int i = 0; i < 20000; ++i) {
        // One URL in eight has only a query after the host. One path in sixteen may reach 700
        // characters, which forces cutting.
        std::string url = schemes[random() % 5] + "://" + hosts[random() % 8];
        if (random() % 8 == 0)
            url += "?" + piece(10);
        else
            url += "/" + piece(random() % 16 == 0 ? 700 : 20);
        std::string file = naming.Url2FileName(kRoot, url);
        expectValidNames(file);
        ASSERT_EQ(naming.FileName2Url(kRoot, file), url) << file;
        // emplace fails only for a file already seen. That is allowed only when the same URL drew
        // it again, so a second URL on the same file stops the test.
        auto [it, inserted] = urlOfFile.emplace(file, url);
        ASSERT_TRUE(inserted || it->second == url) << url << " and " << it->second << " share " << file;

        // A name damaged in one byte either is refused or is itself a name
        // of the mapping.
        std::string damaged = file;
        // The damaged byte lies past the root, so only the mapped part is changed.
        size_t at = kRoot.size() + random() % (file.size() - kRoot.size());
        damaged[at] = alphabet[random() % alphabet.size()];
        MessageCatalogue::instance().clear();
        // An empty result means refused. Any accepted name must map back to exactly itself, so no
        // two different file names decode to the same URL.
        if (std::string back = naming.FileName2Url(kRoot, damaged); !back.empty()) {
            ASSERT_EQ(naming.Url2FileName(kRoot, back), damaged);
        }
    }
}

TEST_F(CacheNamingTest, RefusesWhatIsNotAUrl)
{
    // Each input is refused: an empty string, no scheme, a single slash, an empty scheme, a scheme
    // starting with a digit, an empty host, and a 300-byte host that could not be one file name.
    for (const std::string& text : std::vector<std::string>{"", "example.com/x", "http:/x", "://h/", "1http://h/", "http:///x", "http://?q",
                                    ("http://" + std::string(300, 'h') + "/")}) {
        EXPECT_THROW(naming.Url2FileName(kRoot, text), std::runtime_error) << text;
    }
}

TEST_F(CacheNamingTest, FileNamesTheMappingDoesNotMakeFailAsCode004)
{
    // A known message text lets each log line's ending be compared exactly below.
    MessageCatalogue::instance().setText("Msg.Error004", Cp("Ошибка преобразования имени файла"));
    // Each path is one that Url2FileName never produces, so FileName2Url must refuse it rather
    // than guess a URL.
    const std::string refused[] = {
        "/elsewhere/example.com/#index",       // not under the root
        kRoot,                                  // the root itself
        kRoot + "example.com",                  // a site, not a page
        kRoot + "example.com/news#",            // a folder
        kRoot + "example.com/news/a.html",      // a folder without its "#"
        kRoot + "example.com/a#2f",             // an escape in lower case
        kRoot + "example.com/a#41",             // an escape nothing needs
        kRoot + "example.com/#00",              // a zero byte
        kRoot + "example.com/#",                // a stray "#"
        kRoot + "example.com/#indexx",
        kRoot + "example.com//x",
        kRoot + "example.com (http)/x",         // the default scheme written out
        kRoot + "example.com/a#/#noslash",
        kRoot + "example.com/" + std::string(256, 'a'),  // a piece that should have been cut
        kRoot + Cp("пример.рф/x"),
    };
    for (const std::string& path : refused)
        EXPECT_EQ(naming.FileName2Url(kRoot, path), "") << path;

    std::vector<std::string> lines = logLines();
    // Each refusal writes exactly one log line, in the order of the calls, and shows one balloon.
    ASSERT_EQ(lines.size(), std::size(refused));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(" 004 --- "), std::string::npos) << lines[i];
        // The line ends with the message, the refused path in angle brackets, and the closing
        // words, all in the code page.
        std::string context = Cp("Ошибка преобразования имени файла <") + refused[i] + Cp("> в URL");
        EXPECT_EQ(lines[i].substr(lines[i].size() - context.size()), context);
    }
    EXPECT_EQ(balloon.shown.size(), std::size(refused));
}

TEST_F(CacheNamingTest, AMissingLibraryFailsEveryMapping)
{
    // No library exists below this folder, so loading fails and every mapping after it fails too.
    CacheNaming missing((dir / "nowhere").string());
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_NE(missing.loadError().find("libUrlCvt.so"), std::string::npos) << missing.loadError();
    EXPECT_THROW(missing.Url2FileName(kRoot, "http://example.com/"), std::runtime_error);
    EXPECT_EQ(missing.FileName2Url(kRoot, kRoot + "example.com/#index"), "");
    // The two failed calls together leave exactly one "004" line, and that line names the library.
    ASSERT_EQ(loggedCodes(), std::vector<std::string>{"004"});
    EXPECT_NE(logLines()[0].find("libUrlCvt.so"), std::string::npos);
}

TEST_F(CacheNamingTest, ARootWithoutTrailingSlashIsReadAsOne)
{
    // A root without a trailing slash gets one added, so "/c" maps like "/c/".
    EXPECT_EQ(naming.Url2FileName("/c", "http://h/x"), "/c/h/x");
    EXPECT_EQ(naming.FileName2Url("/c", "/c/h/x"), "http://h/x");
}

}  // namespace
}  // namespace tw::test
