// The page reader on real files: title search, cleaning and charsets, the
// compressed path through zlib, exclusion, and the three mended faults
// (read-only files, failures of the decompressed copy, decompression bombs).
#include "IngestFixture.h"
#include "ingest/CacheNaming.h"
#include "ingest/CodePageTables.h"
#include "ingest/MaskMatcher.h"
#include "ingest/PageReader.h"
#include "ingest/PageText.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

void WriteGzip(const fs::path& file, const std::string& content)
{
    gzFile gz = gzopen(file.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    for (size_t at = 0; at < content.size(); at += 1 << 20) {
        size_t n = std::min<size_t>(1 << 20, content.size() - at);
        ASSERT_EQ(gzwrite(gz, content.data() + at, static_cast<unsigned>(n)), static_cast<int>(n));
    }
    ASSERT_EQ(gzclose(gz), Z_OK);
}

std::string Koi8r(const std::string& utf8) { return CodePage("KOI8-R").fromUtf8(utf8); }

class PageReaderTest : public IngestTest {
protected:
    void SetUp() override
    {
        IngestTest::SetUp();
        tmp = dir / "tmp";
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        MessageCatalogue::instance().setText("Msg.Error005", "E5");
        MessageCatalogue::instance().setText("Msg.Error006", "E6");
        MessageCatalogue::instance().setText("Msg.Error008", "E8");
        MessageCatalogue::instance().setText("Msg.Error009", "E9");
    }

    std::string titleOf(const std::string& content, bool gzip = false)
    {
        fs::path file = dir / (gzip ? "page.gz" : "page.html");
        if (gzip)
            WriteGzip(file, content);
        else
            WriteFile(file, content);
        return reader.ReadPageTitle(file.string(), gzip);
    }

    bool temporaryFolderIsEmpty() const { return fs::is_empty(tmp); }

    fs::path tmp;
    PageReader reader{"js,ico,exe"};
};

TEST(UrlCrcTest, MatchesTheCheckValuesAndTheCommonTableForm)
{
    EXPECT_EQ(UrlCrc("abc"), -1391202102);
    EXPECT_EQ(static_cast<uint32_t>(UrlCrc("abc")), 0xAD13F0CAu);
    EXPECT_EQ(UrlCrc(""), -955982469);
    EXPECT_EQ(static_cast<uint32_t>(UrlCrc("")), 0xC704DD7Bu);

    // The common non-augmented form, bit by bit, started from 0xC704DD7B.
    auto common = [](const std::string& text) {
        uint32_t r = 0xC704DD7B;
        for (unsigned char b : text) {
            r ^= static_cast<uint32_t>(b) << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
        return r;
    };
    for (const std::string& text : std::vector<std::string>{"a", "http://example.com/", std::string(1000, '\xff'), Cp("http://сайт.рф/")})
        EXPECT_EQ(UrlCrc(text.data(), text.size()), common(text)) << text;
}

TEST_F(PageReaderTest, FindsAndCleansTheTitle)
{
    struct Case {
        std::string page;
        std::string title;
    };
    const Case cases[] = {
        {"<html><TITLE>" + Cp("Привет") + "</TITLE>", Cp("Привет")},
        {"<TiTlE>Mixed</tItLe>", "Mixed"},
        {"<title lang=ru>With attributes</title>", ""},
        {"<html><body>no title</body></html>", ""},
        {"<title>never closed", ""},
        {"<title>A &amp;lt; B</title>", "A &lt; B"},
        {"<title>&amp;#65;</title>", "A"},
        {"<title>&#1055;&#x41;&#X42;&#$43;&#0x44;&#+69;&#7;.&#33</title>", Cp("П") + "ABCDE\x07.!"},
        {"<title>&#1055; &#12345; &#65;</title>", Cp("П") + " &#12345; &#65;"},
        {"<title>&#;&#65;</title>", "&#;&#65;"},
        {"<title>&#8212;</title>", Cp("—")},
        {"<title>&#9731;</title>", "?"},
        {"<title>&laquo;x&raquo; &mdash; &copy;&reg;&trade;&hellip;&middot;&quot;&apos;&nbsp;&gt;</title>",
         "\"x\" --- (C)(R)(TM)...*\"' >"},
        {"<title>\t a\r\n\tb \x01</title>", "a b"},
        {"<title>a" + std::string(38, ' ') + "b</title>", "a b"},
        {"<title>a" + std::string(39, ' ') + "b</title>", "a  b"},
        {std::string("<title>up to<\0zero</title>", 26), "up to<"},
        {"<title>" + std::string(500, 'x') + "</title>", std::string(500, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleOf(c.page), c.title) << c.page;
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PageReaderTest, BadTitlesAreLoggedAs008AndGiveNoTitle)
{
    EXPECT_EQ(titleOf("</title> comes first <title>x"), "");
    EXPECT_EQ(titleOf("<title>&#abc; entity</title>"), "");
    fs::path file = dir / "page.html";
    ASSERT_EQ(loggedCodes(), (std::vector<std::string>{"008", "008"}));
    std::string context = "E8 <" + file.string() + ">|<" + file.string() + ">.";
    for (const std::string& line : logLines())
        EXPECT_EQ(line.substr(line.size() - context.size()), context);
}

TEST_F(PageReaderTest, ConvertsTheDeclaredCharset)
{
    const std::string koi = Koi8r("Привет, мир");
    const std::string utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    struct Case {
        std::string page;
        std::string title;
    };
    const Case cases[] = {
        {"<meta content=\"text/html; charset=koi8-r\"><title>" + koi + "</title>", Cp("Привет, мир")},
        {"<meta charset=\"KOI8-R\"><title>" + koi + "</title>", Cp("Привет, мир")},
        {"<title>" + koi + "</title><meta charset=\"koi8-r\">", Cp("Привет, мир")},
        {"<meta content=\"text/html; charset=koi8-u\"><title>" + koi + "</title>", koi},
        {"<meta charset=koi8-r><p>" + std::string(120, 'x') + "</p><title>" + koi + "</title>\"", koi},
        {"<meta charset=\"utf-8\"><title>" + utf8 + "</title>", Cp("Привет")},
        {"<meta charset='UTF-8'\"><title>" + utf8 + "</title>", Cp("Привет")},
        {"<meta charset=\"utf-16\"><title>" + utf8 + "</title>", utf8},
        {"<meta charset=\"utf-8\"><title>" + utf8 + " &#1055;</title>", ""},
        {"<meta charset=\"utf-8\"><title>cut \xd0</title>", ""},
        {"<meta charset=\"windows-1251\"><title>" + Cp("Привет") + "</title>", Cp("Привет")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleOf(c.page), c.title) << c.page;
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PageReaderTest, ReadsCompressedPagesThroughATemporaryCopy)
{
    const std::string page = "<html><head><title>Packed &amp; ready</title></head></html>";
    EXPECT_EQ(titleOf(page, true), "Packed & ready");
    // A file marked compressed that lacks the gzip signature is read as it is.
    WriteFile(dir / "plain.html", page);
    EXPECT_EQ(reader.ReadPageTitle((dir / "plain.html").string(), true), "Packed & ready");
    EXPECT_TRUE(temporaryFolderIsEmpty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PageReaderTest, ACopyThatCannotBeCreatedGivesNoTitle)
{
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(titleOf("<title>x</title>", true), "");
    EXPECT_EQ(loggedCodes(), std::vector<std::string>{"005"});
}

// A small gzip file must not fill the temporary folder: the copy stops at
// 64 MiB, the stop is logged, and the part written is still searched.
TEST_F(PageReaderTest, DecompressionStopsAt64MiB)
{
    std::string bomb = "<title>Bomb</title>" + std::string(70u << 20, 'a');
    fs::path file = dir / "bomb.gz";
    WriteGzip(file, bomb);
    bomb.clear();
    ASSERT_LT(fs::file_size(file), 1u << 20);

    fs::path copy = dir / "copy";
    EXPECT_THROW(reader.GunzipToFile(file.string(), copy.string()), std::runtime_error);
    EXPECT_EQ(fs::file_size(copy), PageReader::kMaxDecompressedSize);

    EXPECT_EQ(reader.ReadPageTitle(file.string(), true), "Bomb");
    ASSERT_EQ(loggedCodes(), std::vector<std::string>{"005"});
    EXPECT_NE(logLines()[0].find("64 MiB"), std::string::npos);
    EXPECT_NE(logLines()[0].find("E5 <" + file.string() + ">"), std::string::npos);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

// Writing the copy fails part way (here: the file size limit); the failure
// is logged as "005" and the page counts as not read: it is read again
// later rather than stored with what a cut copy gives.
TEST_F(PageReaderTest, AFailingCopyIsLoggedAndThePageReadLater)
{
    fs::path file = dir / "page.gz";
    WriteGzip(file, "<title>Early</title>" + std::string(400000, 'b'));

    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<std::string> title = reader.TryReadPageTitle(file.string(), true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(title);
    ASSERT_EQ(loggedCodes(), std::vector<std::string>{"005"});
    EXPECT_NE(logLines()[0].find("cannot write the decompressed copy"), std::string::npos) << logLines()[0];
    EXPECT_TRUE(temporaryFolderIsEmpty());

    EXPECT_THROW(reader.GunzipToFile(file.string(), "/dev/full"), std::system_error);
}

// Makes a file that this process cannot open for writing: permissions for
// an ordinary user, the immutable flag for root. False where neither works.
bool MakeUnwritable(const fs::path& file)
{
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::access(file.c_str(), W_OK) != 0)
        return true;
    int fd = ::open(file.c_str(), O_RDONLY);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return set;
}

void MakeWritableAgain(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
    fs::permissions(file, fs::perms::owner_all);
}

// A proxy running as another user leaves files that we may only read.
TEST_F(PageReaderTest, ReadsTitlesOfReadOnlyFiles)
{
    fs::path file = dir / "readonly.html";
    WriteFile(file, "<meta charset=\"koi8-r\"><title>" + Koi8r("Только чтение") + "</title>");
    if (!MakeUnwritable(file))
        GTEST_SKIP() << "no way to make a file unwritable here";
    ASSERT_LT(::open(file.c_str(), O_RDWR), 0);
    std::string title = reader.ReadPageTitle(file.string(), false);
    MakeWritableAgain(file);
    EXPECT_EQ(title, Cp("Только чтение"));
    EXPECT_TRUE(logLines().empty());
}

// One unreadable page is one event: its first failing step is logged, and
// the steps after it are not tried.
TEST_F(PageReaderTest, AMissingFileIsLoggedOnceAs006)
{
    std::string missing = (dir / "gone.html").string();
    EXPECT_EQ(reader.TryReadPageTitle(missing, false), std::nullopt) << "not read: tried again later";
    EXPECT_EQ(loggedCodes(), (std::vector<std::string>{"006"}));
    std::vector<std::string> lines = logLines();
    std::string where = " <" + missing + ">|<" + missing + ">";
    EXPECT_EQ(lines[0].substr(lines[0].size() - where.size() - 2), "E6" + where);
}

TEST_F(PageReaderTest, SearchesAcrossChunkBorders)
{
    fs::path file = dir / "big.html";
    const size_t size = 1200000;
    WriteFile(file, std::string(size, 'x'));
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Every place near the borders of the chunks the search reads (one
    // buffer is 511999 bytes; the first chunks are smaller), and others.
    std::vector<size_t> places;
    for (size_t border : {32767u, 163831u, 511999u, 675823u, 1023998u, 1187815u})
        for (size_t at = border - 10; at <= border + 3; ++at)
            places.push_back(at);
    for (size_t at = 0; at + 7 <= size; at += 99991)
        places.push_back(at);
    places.push_back(size - 7);
    for (size_t at : places) {
        ASSERT_EQ(::pwrite(fd, "<TiTlE>", 7, static_cast<off_t>(at)), 7);
        EXPECT_EQ(reader.FindTextInFile(file.string(), "<title>"), static_cast<long long>(at)) << at;
        ASSERT_EQ(::pwrite(fd, "xxxxxxx", 7, static_cast<off_t>(at)), 7);
    }
    ::close(fd);
    EXPECT_EQ(reader.FindTextInFile(file.string(), "<title>"), -1);
}

// A page's searches share its first chunk (32767 bytes); titles and
// charsets inside it, across its end and beyond it read the same.
TEST_F(PageReaderTest, TitlesAroundTheFirstChunkBorder)
{
    fs::path file = dir / "border.html";
    const std::string title = "Border title";
    std::vector<size_t> places = {0, 40000};
    for (size_t at = 32730; at <= 32770; ++at)
        places.push_back(at);
    for (size_t at : places) {
        std::string content(70000, ' ');
        std::string tagged = "<title>" + title + "</title>";
        content.replace(at, tagged.size(), tagged);
        content.replace(60000, 24, "charset=\"koi8-r\" data");
        WriteFile(file, content);
        EXPECT_EQ(reader.ReadPageTitle(file.string(), false), Cp("Border title")) << at;
    }
    // A charset within the first chunk applies to a title beyond it.
    std::string content(70000, ' ');
    content.replace(100, 15, "charset=\"utf-8\"");
    content.replace(50000, 24, "<title>\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0</title>");
    WriteFile(file, content);
    EXPECT_EQ(reader.ReadPageTitle(file.string(), false), Cp("Ёлка"));
}

TEST_F(PageReaderTest, SearchesWithoutRegardToCaseAndNeverAcrossAZeroByte)
{
    fs::path file = dir / "page.html";
    std::string content(600000, 'x');
    content.replace(550000, 8, "</title>");
    content.replace(560000, 8, "char\0et=", 8);
    WriteFile(file, content);
    EXPECT_EQ(reader.FindTextInFile(file.string(), "</TITLE>"), 550000);
    EXPECT_EQ(reader.FindTextInFile(file.string(), "charset="), -1);
    EXPECT_EQ(reader.FindTextInFile(file.string(), "xxx</title>"), 549997);
    EXPECT_EQ(reader.FindTextInFile(file.string(), ""), -1);
    EXPECT_EQ(reader.FindTextInFile("", "x"), -1);
    EXPECT_THROW(reader.FindTextInFile((dir / "none").string(), "x"), std::system_error);

    // Cyrillic letters compare without regard to case too, "ё" included.
    WriteFile(file, Cp("начало ЗАГОЛОВОК ёлка конец"));
    EXPECT_EQ(reader.FindTextInFile(file.string(), Cp("заголовок")), 7);
    EXPECT_EQ(reader.FindTextInFile(file.string(), Cp("ЁЛКА")), 17);
    EXPECT_EQ(reader.FindTextInFile(file.string(), Cp("ЛКА")), 18);
}

TEST_F(PageReaderTest, ReadsARangeUpToTheLastByteButOne)
{
    fs::path file = dir / "range.txt";
    WriteFile(file, "0123456789");
    EXPECT_EQ(reader.ReadTextRange(file.string(), 2, 5), "234");
    EXPECT_EQ(reader.ReadTextRange(file.string(), 2, 100), "2345678");
    EXPECT_EQ(reader.ReadTextRange(file.string(), 5, 5), "");
    EXPECT_THROW(reader.ReadTextRange(file.string(), 7, 0), std::out_of_range);
}

// A title longer than the read buffer is cut at the buffer instead of
// running past it.
TEST_F(PageReaderTest, ATitleLongerThanTheBufferIsCut)
{
    std::string title = titleOf("<title>" + std::string(700000, 'w') + "</title>");
    EXPECT_EQ(title, std::string(PageReader::kReadBufferSize - 1, 'w'));
}

TEST_F(PageReaderTest, LetsTheUiRunBetweenSteps)
{
    int calls = 0;
    PageReader counting("", [&] { ++calls; });
    fs::path plain = dir / "page.html";
    WriteFile(plain, "<meta charset=\"koi8-r\"><title>x</title>");
    counting.ReadPageTitle(plain.string(), false);
    EXPECT_EQ(calls, 4);  // before the second search, the range, the charset search and its range

    calls = 0;
    fs::path packed = dir / "page.gz";
    WriteGzip(packed, "<meta charset=\"koi8-r\"><title>x</title>");
    counting.ReadPageTitle(packed.string(), true);
    EXPECT_EQ(calls, 7);  // also before the decompression and around the deletion
}

TEST_F(PageReaderTest, ExcludesByExtensionWithCaseAndByMaskWithout)
{
    const std::string cache = "/c/";
    const std::vector<std::string> masks = {"ads.example/*", Cp("*/баннер?/*.gif"), "", "exact.site/page"};
    struct Case {
        std::string path;
        bool excluded;
    };
    const Case cases[] = {
        {"/c/site/page.js", true},
        {"/c/site/page.JS", false},
        {"/c/site/.js", true},
        {"/c/site/page.js.html", false},
        {"/c/site.js/page", false},
        {"/c/site/page", false},
        {"/c/site/favicon.ico", true},
        {"/c/ads.example/x/y.html", true},
        {"/c/ADS.Example/y.html", true},
        {"/c/ads.example", false},
        {"/c/site/" + Cp("БАННЕР1") + "/a.GIF", true},
        {"/c/site/" + Cp("баннер") + "/a.gif", false},
        {"/c/exact.site/page", true},
        {"/c/exact.site/page2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.IsExcluded(c.path, cache, masks), c.excluded) << c.path;
}

TEST_F(PageReaderTest, IdentifiesCacheFiles)
{
    CacheNaming naming(BinDir().string());
    const std::string cache = (dir / "cache").string() + "/";
    std::string file = naming.Url2FileName(cache, "http://example.com/news/a.html");
    WriteFile(file, "<title>x</title>");

    CacheFileIdentity page = reader.IdentifyCacheFile(file, cache, {}, naming);
    EXPECT_TRUE(page.included);
    EXPECT_EQ(page.url, "http://example.com/news/a.html");
    EXPECT_EQ(page.crc, UrlCrc(page.url));

    CacheFileIdentity script = reader.IdentifyCacheFile(cache + "example.com/app.js", cache, {}, naming);
    EXPECT_FALSE(script.included);
    EXPECT_TRUE(logLines().empty());

    // A file the mapping does not know: the empty URL and its key.
    CacheFileIdentity stranger = reader.IdentifyCacheFile(cache + "example.com/news/a.html", cache, {}, naming);
    EXPECT_TRUE(stranger.included);
    EXPECT_EQ(stranger.url, "");
    EXPECT_EQ(stranger.crc, -955982469);
    EXPECT_EQ(loggedCodes(), std::vector<std::string>{"004"});
}

TEST(MaskMatcherTest, MatchesWildcardsWithoutRegardToCase)
{
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {"abc", "ABC", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*", "a", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a**b", "ab", true},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c", "xxaxxbxxcxxb", false},
        {"a*a", "a", false},  // the last part does not reach back into the first
        {"a*a", "aa", true},
        {"*ab*ab", "ab", false},
        {"*?.js", ".js", false},
        {Cp("*/Привет/*"), Cp("/c/пРИВЕТ/x"), true},
        {Cp("/c/ё?"), Cp("/c/Ёж"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.text, c.pattern), c.matches) << c.pattern << " / " << c.text;
}

TEST(PageTextTest, DecodesOneNumericEntityAtATime)
{
    struct Case {
        std::string in;
        bool replaced;
        std::string out;
    };
    const Case cases[] = {
        {"a&#65;b&#66;", true, "aAb&#66;"},
        {"&#1055;", true, Cp("П")},
        {"&#x41", true, "A"},
        {"&# 65;", true, "A"},
        {"&#-65471;", false, "&#-65471;"},
        {"&#-1;", true, "?"},
        {"a&#0;b", true, "a b"},  // a zero byte would cut the stored title
        {"&#x0;", true, " "},
        {"&#12345;&#65;", false, "&#12345;&#65;"},
        {"&#;", false, "&#;"},
        {"no entity", false, "no entity"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(DecodeNumericEntity(text), c.replaced) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
    std::string bad = "&#abc;";
    EXPECT_THROW(DecodeNumericEntity(bad), std::invalid_argument);
    std::string empty = "&#x;";
    EXPECT_THROW(DecodeNumericEntity(empty), std::invalid_argument);
}

TEST(PageTextTest, ConvertsUtf8AsTheReaderDoes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xd0\x9f\xd1\x80\xd0\xb8", Cp("При")},
        {"\xe2\x80\x94", Cp("—")},
        {"\xe2\x98\x83", "?"},
        {"\xd0", ""},
        {"\xd0\x41", ""},
        {"\xe2\x80", ""},
        {"\xf0\x9f\x98\x80", ""},  // four bytes read as three and a stray lead
        {"\x80\x81", std::string(1, '\x01')},  // a lead of 0x80 takes one continuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.in), c.out) << c.in;
}

TEST(PageTextTest, TranslatesKoi8rLettersToWindows1251)
{
    const std::string letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    EXPECT_EQ(TranslateCodePage(Koi8r(letters)), CodePage("CP1251").fromUtf8(letters));
    EXPECT_EQ(TranslateCodePage("ASCII stays"), "ASCII stays");
    EXPECT_EQ(TranslateCodePage("\x80\xff"), "\x94\xda");
}

}  // namespace
}  // namespace tw::test
