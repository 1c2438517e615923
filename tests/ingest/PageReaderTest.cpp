// The page reader on real files: the title a browser shows, the charset a
// browser chooses, the compressed path through zlib, exclusion, and the
// mended faults (read-only files, decompression bombs, pages that would
// hold the parser for minutes).
#include "IngestFixture.h"
#include "ingest/CacheNaming.h"
#include "ingest/CaseFreePattern.h"
#include "ingest/HtmlTitle.h"
#include "ingest/MaskMatcher.h"
#include "ingest/PageCharset.h"
#include "ingest/PageReader.h"
#include "ingest/PageText.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "support/Fixtures.h"

#include <chrono>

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

// Writes in chunks of at most 1 MiB because gzwrite takes an unsigned length. Each call must
// report its whole chunk, and gzclose must return Z_OK, or the file may be incomplete. An ASSERT
// failure here only leaves this helper.
void WriteGzip(const fs::path& file, const std::string& content)
{
    gzFile gz = gzopen(file.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // For example, 200 MiB plus a 19-byte title is written as 200 full chunks followed by one
    // chunk of 19 bytes.
    for (size_t at = 0; at < content.size(); at += 1 << 20) {
        size_t n = std::min<size_t>(1 << 20, content.size() - at);
        ASSERT_EQ(gzwrite(gz, content.data() + at, static_cast<unsigned>(n)), static_cast<int>(n));
    }
    ASSERT_EQ(gzclose(gz), Z_OK);
}

std::string Koi8r(const std::string& utf8) { return CodePage("KOI8-R").fromUtf8(utf8); }

class PageReaderTest : public IngestTest {
protected:
    // TMPDIR points to a fresh folder so a test can check that reading left nothing there. The
    // short E5/E6/E8 texts make error lines easy to find.
    void SetUp() override
    {
        IngestTest::SetUp();
        tmp = dir / "tmp";
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        MessageCatalogue::instance().setText("Msg.Error005", "E5");
        MessageCatalogue::instance().setText("Msg.Error006", "E6");
        MessageCatalogue::instance().setText("Msg.Error008", "E8");
    }

    // The title of a page with these bytes, as a plain file and as a gzip
    // file (which must read the same); `httpCharset` as the proxy records it.
    std::string titleOf(const std::string& content, const std::string& httpCharset = "")
    {
        fs::path plain = dir / "page.html";
        fs::path packed = dir / "page.gz";
        WriteFile(plain, content);
        WriteGzip(packed, content);
        if (!httpCharset.empty()) {
            EXPECT_TRUE(SetRecordedCharset(plain.string(), httpCharset));
            EXPECT_TRUE(SetRecordedCharset(packed.string(), httpCharset));
        }
        std::string title = reader.ReadPageTitle(plain.string(), false);
        EXPECT_EQ(reader.ReadPageTitle(packed.string(), true), title) << "compressed: " << content;
        return title;
    }

    bool temporaryFolderIsEmpty() const { return fs::is_empty(tmp); }

    fs::path tmp;
    // Files with these three extensions are excluded.
    PageReader reader{"js,ico,exe"};
};

TEST(UrlCrcTest, MatchesTheCheckValuesAndTheCommonTableForm)
{
    // UrlCrc returns a signed value. The casts show the same bits as unsigned check values.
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
    // The inputs include a run of 0xFF bytes and code-page text, so high bytes are tested through
    // the pointer-and-length overload.
    for (const std::string& text : std::vector<std::string>{"a", "http://example.com/", std::string(1000, '\xff'), Cp("http://сайт.рф/")})
        EXPECT_EQ(UrlCrc(text.data(), text.size()), common(text)) << text;
}


// What a browser shows, on pages whose reading by the old byte search went
// wrong, each failure class with a fixture of its own.
TEST_F(PageReaderTest, FindsTheTitleABrowserShows)
{
    const std::string utf8Russian = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет
    struct Case {
        const char* why;
        std::string page;
        std::string title;
    };
    // Worked cases: "</title >" with a space still ends the title, and the trailing space before
    // it is trimmed. "&nbspx" decodes without its semicolon to byte 0xA0. Characters the code page
    // lacks become '?'. Invalid code points such as &#0; and &#xD800; also become '?'. A zero byte
    // becomes '?' instead of ending the text.
    const Case cases[] = {
        {"attributes", "<title xmlns:d=\"http://docbook.org/ns/docbook\">Chapter 6</title>", "Chapter 6"},
        {"attributes", "<title lang=\"ru\">" + Cp("Глава") + "</title>", Cp("Глава")},
        {"attributes", "<TITLE id=t class='x'>Upper</TITLE>", "Upper"},
        {"not an element", "<!-- <title>comment</title> --><title>Real</title>", "Real"},
        {"not an element", "<script>var t = '<title>script</title>';</script><title>Real</title>", "Real"},
        {"not an element", "<svg><title>Picture</title></svg><title>Real</title>", "Real"},
        {"not an element", "<template><title>Later</title></template><title>Real</title>", "Real"},
        {"not an element", "<titles>x</titles><title>Real</title>", "Real"},
        {"not an element", "<p title=\"<title>attribute</title>\">p</p><title>Real</title>", "Real"},
        {"first title", "<title>First</title><title>Second</title>", "First"},
        {"title text is text", "<title>a <b>bold</b> </title ></title>", "a <b>bold</b>"},
        {"ends at its end tag", "<title>a</titlex>b</title>", "a</titlex>b"},
        {"runs to the end", "<title>never closed", "never closed"},
        {"runs to the end", "</title> comes first <title>x", "x"},
        {"UTF-8 and a numeric reference",
         "<meta charset=\"utf-8\"><title>About &#8212; Python 3.11 documentation</title>",
         Cp("About — Python 3.11 documentation")},
        {"UTF-8 and a numeric reference", "<meta charset=\"utf-8\"><title>" + utf8Russian + " &#1055;</title>",
         Cp("Привет П")},
        {"named references", "<title>Documenta&ccedil;&atilde;o &uuml; &euro; &ndash; &numero;1 &Dcy;</title>",
         "Documenta??o ? " + Cp("€ – №1 Д")},
        {"named references", "<title>&bdquo;x&ldquo; &amp;copy; &nbspx</title>", Cp("„x“ &copy; ") + "\xA0x"},
        {"numeric references", "<title>&#12354; then &#65;&#x42;&#X43;&#67</title>", "? then ABCC"},
        {"numeric references", "<title>&#abc; &#; &#x; stay</title>", "&#abc; &#; &#x; stay"},
        {"numeric references", "<title>&#0;&#xD800;&#1114112;&#x80;</title>", Cp("???€")},
        {"decoded once", "<title>&amp;#65; &amp;amp; &amp;lt;</title>", "&#65; &amp; &lt;"},
        {"charset after the title", "<title>" + utf8Russian + "</title><p>" + std::string(2000, 'x') +
                                     "<meta charset=\"windows-1251\">", Cp("Привет")},
        {"charset= in the text", "<meta charset=\"windows-1251\"><title>" + Cp("Привет") +
                                 "</title><pre>make display_charset=UTF-8\"</pre>", Cp("Привет")},
        {"meta without quotes", "<meta charset=utf-8><title>" + utf8Russian + "</title>", Cp("Привет")},
        {"meta in http-equiv", "<meta http-equiv=Content-Type content='text/html; charset=koi8-r'><title>" +
                               Koi8r("Привет") + "</title>", Cp("Привет")},
        {"KOI8-R and a reference", "<meta charset=\"koi8-r\"><title>" + Koi8r("Текст") + " &#8212; &#1055;</title>",
         Cp("Текст — П")},
        {"KOI8-U", "<meta charset=\"koi8-u\"><title>" + CodePage("KOI8-U").fromUtf8("Київ") + "</title>",
         Cp("Київ")},
        {"ISO-8859-5", "<meta charset=\"iso-8859-5\"><title>" + CodePage("ISO-8859-5").fromUtf8("Привет") +
                       "</title>", Cp("Привет")},
        {"windows-1252", "<meta charset=\"iso-8859-1\"><title>Gr\xfc\xdf" "e \x80 \x93x\x94</title>",
         Cp("Gr??e € “x”")},
        {"EUC-KR", "<meta charset=\"euc-kr\"><title>\xc7\xd1\xb1\xb9\xbe\xee</title>", "???"},
        {"Shift_JIS", "<meta charset=\"shift_jis\"><title>\x93\xfa\x96\x7b</title>", "??"},
        {"UTF-16 with a byte-order mark", std::string("\xff\xfe<\0t\0i\0t\0l\0e\0>\0\x1f\x04\x40\x04<\0/\0t\0i\0t\0l\0e\0>\0", 36),
         Cp("Пр")},
        {"undeclared Russian", "<title>" + Cp("Новости и погода на сегодня") + "</title>",
         Cp("Новости и погода на сегодня")},
        {"undeclared UTF-8", "<title>" + utf8Russian + " " + utf8Russian + "</title>", Cp("Привет Привет")},
        {"a zero byte", std::string("<title>up to<\0zero</title>", 26), "up to<?zero"},
    };
    // Each case goes through titleOf, so it is checked plain and compressed. None of them may log
    // anything.
    for (const Case& c : cases)
        EXPECT_EQ(titleOf(c.page), c.title) << c.why << ": " << c.page;
    EXPECT_TRUE(logLines().empty());
}

// What the old reader read right stays exactly as it was.
TEST_F(PageReaderTest, KeepsWhatWasReadRight)
{
    const std::string koi = Koi8r("Привет, мир");
    struct Case {
        std::string page;
        std::string title;
    };
    // The reader's own replacements are kept: &laquo; and &raquo; become '"', &mdash; becomes
    // "---", and &copy; becomes "(C)". Control characters and edges are trimmed. A run of 38
    // spaces collapses to one, while 39 spaces leave two.
    const Case cases[] = {
        {"<html><TITLE>" + Cp("Привет") + "</TITLE>", Cp("Привет")},
        {"<TiTlE>Mixed</tItLe>", "Mixed"},
        {"<html><body>no title</body></html>", ""},
        {"", ""},
        {"<title>A &amp;lt; B</title>", "A &lt; B"},
        {"<title>&#1055;&#x41;&#X42;</title>", Cp("П") + "AB"},
        {"<title>&laquo;x&raquo; &mdash; &copy;&reg;&trade;&hellip;&middot;&quot;&apos;&nbsp;&gt;</title>",
         "\"x\" --- (C)(R)(TM)...*\"' >"},
        {"<title>\t a\r\n\tb \x01</title>", "a b"},
        {"<title>a" + std::string(38, ' ') + "b</title>", "a b"},
        {"<title>a" + std::string(39, ' ') + "b</title>", "a  b"},
        {"<title>" + std::string(500, 'x') + "</title>", std::string(500, 'x')},
        {"<meta content=\"text/html; charset=koi8-r\"><title>" + koi + "</title>", Cp("Привет, мир")},
        {"<meta charset=\"KOI8-R\"><title>" + koi + "</title>", Cp("Привет, мир")},
        {"<meta charset=\"utf-8\"><title>\xd0\x9f\xd1\x80\xd0\xb8</title>", Cp("При")},
        {"<meta charset=\"windows-1251\"><title>" + Cp("Привет") + "</title>", Cp("Привет")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleOf(c.page), c.title) << c.page;
    EXPECT_TRUE(logLines().empty());
}

// The charset of the HTTP header, recorded by the proxy beside the file,
// comes after a byte-order mark and before a <meta>.
TEST_F(PageReaderTest, HonoursTheRecordedHttpCharset)
{
    // The recorded charset beats a <meta>, even when padded with spaces. A UTF-8 byte-order mark
    // beats the recorded charset. An unknown recorded label is ignored, so the <meta> decides.
    const std::string koi = Koi8r("Только в заголовке");
    EXPECT_EQ(titleOf("<title>" + koi + "</title>", "koi8-r"), Cp("Только в заголовке"));
    EXPECT_EQ(titleOf("<title>\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0</title>", "utf-8"), Cp("Ёлка"));
    EXPECT_EQ(titleOf("<meta charset=\"windows-1251\"><title>" + koi + "</title>", " KOI8-R "),
              Cp("Только в заголовке"));
    EXPECT_EQ(titleOf("\xef\xbb\xbf<title>\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0</title>", "koi8-r"), Cp("Ёлка"));
    // A label no browser knows is passed over.
    EXPECT_EQ(titleOf("<meta charset=\"koi8-r\"><title>" + koi + "</title>", "no-such-charset"),
              Cp("Только в заголовке"));
    EXPECT_TRUE(logLines().empty());
}

TEST(PageCharsetTest, PrescansTheFirst1024BytesAsBrowsersDo)
{
    struct Case {
        std::string bytes;
        std::string encoding;  // empty: none found
    };
    // Labels are normalised: "UTF8" becomes UTF-8 and "latin1" becomes windows-1252. A content=
    // charset counts only with http-equiv. A utf-16 meta means UTF-8. Bogus labels are skipped.
    // Comments and attribute values are stepped over, and the first charset attribute wins. A meta
    // that starts at byte 1020 runs past the 1024-byte window and is not found.
    const Case cases[] = {
        {"<meta charset=\"koi8-r\">", "KOI8-R"},
        {"<META CHARSET=UTF8>", "UTF-8"},
        {"<meta charset='latin1'>", "windows-1252"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">", "EUC-KR"},
        {"<meta content=\"text/html; charset=euc-kr\" http-equiv=\"content-type\">", "EUC-KR"},
        {"<meta content=\"text/html; charset=euc-kr\">", ""},  // no pragma
        {"<meta charset=\"utf-16\">", "UTF-8"},
        {"<meta charset=\"x-user-defined\">", "windows-1252"},
        {"<meta charset=\"bogus\"><meta charset=\"koi8-r\">", "KOI8-R"},
        {"<!-- <meta charset=\"koi8-r\"> --><meta charset=\"utf-8\">", "UTF-8"},
        {"<!--><meta charset=\"koi8-r\">", "KOI8-R"},
        {"<div data-x=\"<meta charset=koi8-r>\"><meta charset=\"utf-8\">", "UTF-8"},
        {"<p>display_charset=UTF-8</p>", ""},
        {"<meta name=\"x\" charset=\"shift_jis\" charset=\"utf-8\">", "Shift_JIS"},
        {std::string(1020, ' ') + "<meta charset=\"koi8-r\">", ""},
        {"<meta charset=\"koi8-r", ""},
        {"<meta/charset=koi8-u>", "KOI8-U"},
    };
    for (const Case& c : cases) {
        std::optional<PageEncoding> found = PrescanMetaCharset(c.bytes);
        EXPECT_EQ(found ? found->name : "", c.encoding) << c.bytes;
    }
}

TEST(PageCharsetTest, DecodesEveryEncodingToUtf8)
{
    struct Case {
        std::string label;
        std::string bytes;
        std::string utf8;
    };
    // Bytes that do not decode become one U+FFFD each, and a lead byte cut off at the end becomes
    // one U+FFFD. The iso-2022-kr label yields a single U+FFFD for the whole input.
    const Case cases[] = {
        {"euc-kr", "\xc7\xd1\xb1\xb9\xbe\xee", "한국어"},
        {"shift_jis", "\x93\xfa\x96\x7b", "日本"},
        {"euc-jp", "\xc6\xfc\xcb\xdc", "日本"},
        {"gbk", "\xd6\xd0\xce\xc4", "中文"},
        {"big5", "\xa4\xa4\xa4\xe5", "中文"},
        {"iso-8859-6", "\xc7\xe4", "\xd8\xa7\xd9\x84"},
        {"windows-1256", "\xc7\xe1", "\xd8\xa7\xd9\x84"},
        {"koi8-r", "\xf0\xd2\xc9", "При"},
        {"latin1", "\x80\xe9", "€é"},
        {"utf-16le", std::string("A\0\x1f\x04", 4), "AП"},
        {"utf-16be", std::string("\0A\x04\x1f", 4), "AП"},
        {"euc-kr", "ok \xff\xfe end", "ok \xef\xbf\xbd\xef\xbf\xbd end"},
        {"shift_jis", "cut \x93", "cut \xef\xbf\xbd"},
        {"iso-2022-kr", "anything", "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        std::optional<PageEncoding> encoding = EncodingForLabel(c.label);
        ASSERT_TRUE(encoding) << c.label;
        EXPECT_EQ(DecodeToUtf8(c.bytes, *encoding), c.utf8) << c.label;
    }
    // utf-7 and the empty string are not labels. Surrounding whitespace is trimmed, and aliases
    // map to the canonical name.
    EXPECT_FALSE(EncodingForLabel("utf-7"));
    EXPECT_FALSE(EncodingForLabel(""));
    EXPECT_EQ(EncodingForLabel("  Windows-1251\t")->name, "windows-1251");
    EXPECT_EQ(EncodingForLabel("ks_c_5601-1987")->name, "EUC-KR");
}

TEST(PageCharsetTest, GuessesUndeclaredPagesAndFallsBackToWindows1251)
{
    const std::string russian = "Новости, погода и курс рубля на сегодня. Всё о жизни города.";
    // Detection returns no encoding for pure ASCII. The caller then uses the windows-1251
    // fallback.
    EXPECT_EQ(DetectEncoding(CodePage("KOI8-R").fromUtf8(russian))->name, "KOI8-R");
    EXPECT_EQ(DetectEncoding(russian)->name, "UTF-8");
    EXPECT_FALSE(DetectEncoding("plain ASCII says nothing"));
    EXPECT_EQ(FallbackEncoding().name, "windows-1251");
}

TEST(HtmlTitleTest, DecodesReferencesOnceKeepingTheOwnChoices)
{
    struct Case {
        std::string raw;
        std::string decoded;
    };
    // The own replacements apply only to the exact lower-case name with its semicolon: &COPY; and
    // &copy without a semicolon give ©. A numeric &#8212; gives — where &mdash; gives "---".
    // "&notit;" decodes just its "&not" prefix. \r\n and a lone \r become \n.
    const Case cases[] = {
        {"plain", "plain"},
        {"&copy; &COPY; &copy", "(C) © ©"},
        {"&mdash;&mdash;", "------"},
        {"&amp;mdash;", "&mdash;"},
        {"&lt;&amp;&gt;&quot;&apos;&middot;&nbsp;", "<&>\"'* "},
        {"&hellip;&trade;&reg;&laquo;&raquo;", "...(TM)(R)\"\""},
        {"&#8212;&#x2014;&mdash;", "——---"},
        {"&copy&copy;", "©(C)"},
        {"&notit; &notin;", "¬it; ∉"},
        {"a\r\nb\rc", "a\nb\nc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTitleText(c.raw), c.decoded) << c.raw;
}

TEST_F(PageReaderTest, ReadsCompressedPagesInMemory)
{
    const std::string page = "<html><head><title>Packed &amp; ready</title></head></html>";
    WriteGzip(dir / "page.gz", page);
    // The gzip page is decoded in memory. The check below confirms that the temporary folder stays
    // empty.
    EXPECT_EQ(reader.ReadPageTitle((dir / "page.gz").string(), true), "Packed & ready");
    // A file marked compressed that lacks the gzip signature is read as it is.
    WriteFile(dir / "plain.html", page);
    EXPECT_EQ(reader.ReadPageTitle((dir / "plain.html").string(), true), "Packed & ready");
    // Two gzip members read as one page; damaged data ends the page.
    std::string first = dir / "first.gz", second = dir / "second.gz";
    WriteGzip(first, "<title>Two ");
    WriteGzip(second, "members</title>");
    // Two complete gzip members placed back to back decode as one continuous page.
    WriteFile(dir / "joined.gz", ReadFile(first) + ReadFile(second));
    EXPECT_EQ(reader.ReadPageTitle((dir / "joined.gz").string(), true), "Two members");
    std::string damaged = ReadFile(dir / "page.gz");
    // A page cut in half with garbage after it: the title is not checked, only that no temporary
    // file and no log line remain.
    damaged.resize(damaged.size() / 2);
    WriteFile(dir / "damaged.gz", damaged + "garbage");
    reader.ReadPageTitle((dir / "damaged.gz").string(), true);
    EXPECT_TRUE(temporaryFolderIsEmpty());
    EXPECT_TRUE(logLines().empty());
}

// A small gzip file must not take the memory: decompression stops once the
// title is complete, and at 64 MiB when there is none.
TEST_F(PageReaderTest, DecompressionStopsAtTheTitleOrAt64MiB)
{
    fs::path file = dir / "bomb.gz";
    // 200 MiB of 'a' compresses to under 1 MiB. With the title at the front, reading must stop
    // there, within 500 ms.
    WriteGzip(file, "<title>Bomb</title>" + std::string(200u << 20, 'a'));
    ASSERT_LT(fs::file_size(file), 1u << 20);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.ReadPageTitle(file.string(), true), "Bomb");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_TRUE(logLines().empty());

    // With 70 MiB before the title, the 64 MiB limit is reached first. The result is an empty
    // title and one 005 line naming the limit and the file.
    WriteGzip(file, std::string(70u << 20, 'a') + "<title>Too far</title>");
    EXPECT_EQ(reader.ReadPageTitle(file.string(), true), "");
    ASSERT_EQ(loggedCodes(), std::vector<std::string>{"005"});
    EXPECT_NE(logLines()[0].find("64 MiB"), std::string::npos);
    EXPECT_NE(logLines()[0].find("E5 <" + file.string() + ">"), std::string::npos);
}

// Deep nesting makes the HTML5 tree builder slow with the square of the
// depth: such a page gets no title ("008") instead of holding the scan when
// the parser must read it (markup only the parser judges, here an SVG image,
// comes first); ordinary markup before the title is never parsed.
TEST_F(PageReaderTest, APageTooCostlyToParseHasNoTitle)
{
    // 200000 nested divs. Ordinary markup before the title is not parsed, so the title is found.
    // With an SVG first the parser must run, gives up, and logs 008 once for the plain read and
    // once for the gzip read.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<div>";
    EXPECT_EQ(titleOf(deep + "<title>Deep</title>"), "Deep");
    EXPECT_TRUE(loggedCodes().empty());
    // Parsed to the end, the title would be found (after minutes).
    EXPECT_EQ(titleOf("<svg></svg>" + deep + "<title>Deep</title>"), "");
    EXPECT_EQ(loggedCodes(), (std::vector<std::string>{"008", "008"}));
}

TEST_F(PageReaderTest, TitlesAroundTheBordersOfWhatIsRead)
{
    // Besides offset 0, the tag is placed from 10 bytes before to 3 bytes after each of four
    // offsets, so it straddles each one.
    std::vector<size_t> places = {0};
    for (size_t border : {16384u, 32768u, 65536u, 1114112u})
        for (size_t at = border - 10; at <= border + 3; ++at)
            places.push_back(at);
    for (size_t at : places) {
        std::string content(1200000, ' ');
        content.replace(at, 20, "<TiTlE>Border</title>");
        EXPECT_EQ(titleOf(content), "Border") << at;
    }
    EXPECT_TRUE(logLines().empty());
}

// Makes a file that this process cannot open for writing: permissions for
// an ordinary user, the immutable flag for root. False where neither works.
bool MakeUnwritable(const fs::path& file)
{
    // Read-only permissions are enough for an ordinary user. root ignores them, so the immutable
    // flag is set through ioctl instead. The comma expression adds the flag before calling
    // SETFLAGS.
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
    // The immutable flag is cleared only if it is set. Owner permissions then come back, so the
    // temporary folder can be removed.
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
    // Confirms that opening for writing really fails, which matters when running as root.
    ASSERT_LT(::open(file.c_str(), O_RDWR), 0);
    std::string title = reader.ReadPageTitle(file.string(), false);
    // Undone before the checks, so a failing check does not leave an immutable file behind.
    MakeWritableAgain(file);
    EXPECT_EQ(title, Cp("Только чтение"));
    EXPECT_TRUE(logLines().empty());
}

// One unreadable page is one event: one log line.
TEST_F(PageReaderTest, AMissingFileIsLoggedOnceAs006)
{
    std::string missing = (dir / "gone.html").string();
    // TryReadPageTitle returns nullopt, not an empty title, so the caller knows to try again
    // later. It logs exactly one 006 line ending in E6 and the path.
    EXPECT_EQ(reader.TryReadPageTitle(missing, false), std::nullopt) << "not read: tried again later";
    ASSERT_EQ(loggedCodes(), (std::vector<std::string>{"006"}));
    std::string where = "E6 <" + missing + ">";
    EXPECT_EQ(logLines()[0].substr(logLines()[0].size() - where.size()), where);
}

TEST_F(PageReaderTest, LetsTheUiRunWhileReadingALongPage)
{
    int calls = 0;
    // The callback runs while a page is read. 3 MiB before the title must trigger it at least four
    // times.
    PageReader counting("", [&] { ++calls; });
    fs::path plain = dir / "page.html";
    WriteFile(plain, std::string(3u << 20, 'x') + "<title>x</title>");
    EXPECT_EQ(counting.ReadPageTitle(plain.string(), false), "x");
    EXPECT_GE(calls, 4);
}

TEST(CaseFreePatternTest, FindsWithoutRegardToCaseAndNeverAcrossAZeroByte)
{
    // findIn returns a byte offset or -1. A zero byte inside "<tit\0le>" prevents a match. The
    // "xxx" match at 549997 starts before the upper-case part. Cyrillic folds in the code page, ё
    // included. Offsets count code-page bytes: "начало " is seven.
    std::string text(600000, 'x');
    text.replace(550000, 8, "</TiTlE>");
    text.replace(560000, 8, std::string("<tit\0le>", 8));
    EXPECT_EQ(CaseFreePattern("</title>").findIn(text.data(), text.size()), 550000);
    EXPECT_EQ(CaseFreePattern("<title>").findIn(text.data(), text.size()), -1);
    EXPECT_EQ(CaseFreePattern("xxx</title>").findIn(text.data(), text.size()), 549997);
    EXPECT_EQ(CaseFreePattern("").findIn(text.data(), text.size()), -1);
    std::string cyrillic = Cp("начало ЗАГОЛОВОК ёлка конец");
    EXPECT_EQ(CaseFreePattern(Cp("заголовок")).findIn(cyrillic.data(), cyrillic.size()), 7);
    EXPECT_EQ(CaseFreePattern(Cp("ЁЛКА")).findIn(cyrillic.data(), cyrillic.size()), 17);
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
    // Url2FileName gives the cache path for a URL. IdentifyCacheFile maps that path back to the
    // URL, and the key is UrlCrc of the URL.
    std::string file = naming.Url2FileName(cache, "http://example.com/news/a.html");
    WriteFile(file, "<title>x</title>");

    CacheFileIdentity page = reader.IdentifyCacheFile(file, cache, {}, naming);
    EXPECT_TRUE(page.included);
    EXPECT_EQ(page.url, "http://example.com/news/a.html");
    EXPECT_EQ(page.crc, UrlCrc(page.url));

    // The .js file is excluded by its extension, and nothing is logged.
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
    // '?' matches exactly one character, and '*' matches any run, including an empty one. An empty
    // pattern matches only empty text. "a*a" cannot match "a" because the last part cannot reuse
    // the first. "*?.js" needs a character before ".js".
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

}  // namespace
}  // namespace tw::test
