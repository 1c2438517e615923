// tracewood-democache DIR N [--seed S]: fills the cache directory DIR with N
// realistic pages of several sites, laid out by the proxy's naming library
// (libUrlCvt.so beside this program), so that the program has something to
// show and the benchmarks something to read:
// - Russian and English titles in Windows-1251, UTF-8 and KOI8-R pages, with
//   named and numeric entities; some pages without a title;
// - scripts, style sheets and images (extensions the default settings
//   exclude);
// - pages stored gzip-compressed, marked with the system attribute;
// - modification times spread over the last six months.
// The same seed gives the same cache.
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/ProgramDirectory.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Charset { Windows1251, Utf8, Koi8r };

struct Site {
    std::string origin;  // scheme and authority
    bool russian;
    Charset charset;
};

// Each site fixes the language and charset of all its pages. shop.example.net writes English
// words, which are ASCII, so its Windows-1251 pages are byte for byte the same as UTF-8.
const std::array<Site, 8> kSites = {{
    {"http://news.example.ru", true, Charset::Windows1251},
    {"http://forum.example.ru:8080", true, Charset::Koi8r},
    {"http://www.example.com", false, Charset::Utf8},
    {"https://secure.example.com", false, Charset::Utf8},
    {"http://blog.example.org", true, Charset::Utf8},
    {"http://shop.example.net", false, Charset::Windows1251},
    {"http://old.example.su", true, Charset::Koi8r},
    {"http://docs.example.org", false, Charset::Utf8},
}};

const std::vector<std::string> kRussianWords = {
    "Новости", "погода", "в", "Москве", "и", "области", "курс", "рубля", "форум", "обсуждение", "статья",
    "история", "города", "лучшие", "книги", "года", "обзор", "цены", "на", "квартиры", "рецепт", "пирога",
    "расписание", "поездов", "итоги", "матча", "интервью", "с", "автором", "каталог", "товаров", "справка"};
const std::vector<std::string> kEnglishWords = {
    "News", "weather", "in", "London", "and", "around", "exchange", "rates", "forum", "thread", "article",
    "history", "of", "the", "city", "best", "books", "review", "prices", "for", "flats", "recipe", "pie",
    "train", "timetable", "match", "results", "interview", "with", "author", "catalogue", "help"};
// Only titles receive these, because body paragraphs call words with entities turned off.
const std::vector<std::string> kEntities = {"&amp;", "&quot;", "&laquo;", "&raquo;", "&mdash;", "&nbsp;",
                                            "&#39;", "&hellip;", "&copy;"};

class Generator {
public:
    // The naming library is looked up in the program's own directory. If it did not load,
    // construction throws its load error and main exits with status 2.
    Generator(std::string root, unsigned seed) : root_(std::move(root)), random_(seed), naming_(tw::ProgramDirectory())
    {
        if (!naming_.isLoaded())
            throw std::runtime_error(naming_.loadError());
    }

    // Sites are chosen uniformly. A kind of 0–14 (15%) gives a resource, 15–24 (10%) an HTML page
    // without a title, and 25–99 a titled page. Every choice here and below draws from the one
    // engine in a fixed order, so a seed repeats the whole cache except the modification times,
    // which are ages subtracted from the current clock.
    void writePage(int index)
    {
        const Site& site = kSites[pick(kSites.size())];
        int kind = static_cast<int>(pick(100));
        if (kind < 15)
            writeResource(site, index);
        else
            writeHtml(site, index, kind < 25);
    }

    // The page total is html_ plus resources_, which equals N after a full run. The byte count is
    // what was stored, after charset conversion and compression.
    void report() const
    {
        std::printf("%d pages: %d HTML (%d compressed, %d without title), %d other files; %llu bytes\n",
                    html_ + resources_, html_, compressed_, untitled_, resources_, bytes_);
        if (attributeFailures_)
            std::fprintf(stderr, "tracewood-democache: the file system refused the system attribute on %d files\n",
                         attributeFailures_);
    }

private:
    // Uniform over 0 to count − 1 inclusive; every caller passes a positive count.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }

    // Words are drawn with replacement. When entities is set, each gap between words has a 1 in 6
    // chance of becoming an entity with a space on both sides.
    std::string words(bool russian, int count, bool entities)
    {
        const auto& list = russian ? kRussianWords : kEnglishWords;
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += entities && pick(6) == 0 ? " " + kEntities[pick(kEntities.size())] + " " : " ";
            text += list[pick(list.size())];
        }
        return text;
    }

    // UTF-8 text of the literals in the page's charset.
    static std::string encode(const std::string& utf8, Charset charset)
    {
        // Built once on first use and shared by later calls; UTF-8 pages come back unchanged.
        static const tw::CodePage windows1251("CP1251");
        static const tw::CodePage koi8r("KOI8-R");
        switch (charset) {
        case Charset::Windows1251:
            return windows1251.fromUtf8(utf8);
        case Charset::Koi8r:
            return koi8r.fromUtf8(utf8);
        case Charset::Utf8:
            break;
        }
        return utf8;
    }

    static const char* charsetName(Charset charset)
    {
        switch (charset) {
        case Charset::Windows1251:
            return "windows-1251";
        case Charset::Koi8r:
            return "koi8-r";
        case Charset::Utf8:
            break;
        }
        return "utf-8";
    }

    // Mostly small pages, some large ones, a few very large.
    size_t pageSize()
    {
        // Targets in bytes: 90% fall in 2000–23999, 9% in 24000–159999 and 1% in 160000–1059999.
        size_t roll = pick(100);
        if (roll < 90)
            return 2000 + pick(22000);
        if (roll < 99)
            return 24000 + pick(136000);
        return 160000 + pick(900000);
    }

    // Six equally likely shapes, each embedding index, so no two pages of one run share a URL.
    // Resources use /static/ paths, which none of these shapes produce.
    std::string path(const Site& site, int index)
    {
        switch (pick(6)) {
        case 0:
            return "/news/" + std::to_string(2024 + pick(2)) + "/" + std::to_string(1 + pick(12)) + "/article-" +
                   std::to_string(index) + ".html";
        case 1:
            return "/forum/viewtopic.php?t=" + std::to_string(index) + "&start=" + std::to_string(20 * pick(5));
        case 2:
            return "/catalog/item/" + std::to_string(index) + "/";
        case 3:
            return "/search?q=" + std::string(site.russian ? "%D0%BF%D0%BE%D0%B3%D0%BE%D0%B4%D0%B0" : "weather") +
                   "&page=" + std::to_string(index);
        case 4:
            return "/wiki/%D0%A1%D1%82%D0%B0%D1%82%D1%8C%D1%8F_" + std::to_string(index);
        default:
            return "/page" + std::to_string(index) + ".htm";
        }
    }

    void writeHtml(const Site& site, int index, bool untitled)
    {
        Charset charset = site.charset;
        // UTF-8 sites use the short meta form on about half their pages; every other page declares
        // its charset with http-equiv.
        std::string head = charset == Charset::Utf8 && pick(2)
                               ? "<meta charset=\"utf-8\">"
                               : std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                                     charsetName(charset) + "\">";
        // Numeric entities of Cyrillic letters suit Windows-1251 pages only:
        // the reader decodes them before it converts UTF-8 or KOI8-R.
        std::string title = words(site.russian, 2 + static_cast<int>(pick(8)), true);
        // About one Russian Windows-1251 title in ten gains numeric entities.
        if (site.russian && charset == Charset::Windows1251 && pick(10) == 0)
            title += " &#1055;&#1088;&#1080;";
        // One title in ten uses an upper-case tag.
        const char* tag = pick(10) == 0 ? "TITLE" : "title";
        std::string page = "<!DOCTYPE html>\n<html>\n<head>\n" + head + "\n";
        if (!untitled)
            page += std::string("<") + tag + ">" + title + "</" + tag + ">\n";
        page += "</head>\n<body>\n";
        // Paragraphs are appended until the UTF-8 text reaches the target, so a page overshoots by
        // at most one paragraph plus the closing tags. Conversion to a single-byte charset then
        // shrinks the Cyrillic text.
        size_t size = pageSize();
        while (page.size() < size)
            page += "<p>" + words(site.russian, 40, false) + "</p>\n";
        page += "</body>\n</html>\n";

        // One HTML page in five is compressed. Compression runs on the converted bytes, so the
        // file holds gzip of the page in its own charset.
        bool compress = pick(5) == 0;
        std::string file = fileOf(site.origin + path(site, index));
        std::string content = encode(page, charset);
        if (compress)
            content = gzip(content);
        store(file, content);
        // The attribute can be set only once the file exists. A refusal is counted for the report
        // rather than treated as an error.
        if (compress && !tw::SetSystemFile(file, true))
            ++attributeFailures_;
        ++html_;
        compressed_ += compress;
        untitled_ += untitled;
    }

    void writeResource(const Site& site, int index)
    {
        // Images get 200–4199 bytes of raw engine output cut to char, which also advances the
        // seeded sequence; scripts and style sheets are fixed text.
        static const std::array<const char*, 5> extensions = {"js", "css", "png", "gif", "ico"};
        std::string extension = extensions[pick(extensions.size())];
        std::string content;
        if (extension == "js")
            content = "function f" + std::to_string(index) + "() { return document.title; }\n";
        else if (extension == "css")
            content = "body { font-family: sans-serif; }\n";
        else
            for (size_t i = 0, n = 200 + pick(4000); i < n; ++i)
                content += static_cast<char>(random_());
        store(fileOf(site.origin + "/static/" + std::to_string(index) + "." + extension), content);
        ++resources_;
    }

    std::string fileOf(const std::string& url) { return naming_.Url2FileName(root_, url); }

    static std::string gzip(const std::string& content)
    {
        z_stream stream{};
        // Window bits of 15 + 16 ask for a gzip header and trailer instead of a zlib wrapper; the
        // level is 6 and the memory level 8.
        if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib cannot compress");
        // deflateBound sizes the buffer for the whole result, so one deflate call with Z_FINISH
        // must end the stream; the buffer is then cut to total_out.
        std::string out(deflateBound(&stream, content.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        int status = deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        // Checked after deflateEnd so that the stream's memory is released on failure too.
        if (status != Z_STREAM_END)
            throw std::runtime_error("zlib cannot compress");
        return out;
    }

    void store(const std::string& file, const std::string& content)
    {
        fs::path path = tw::fsPath(file);
        // The parent directories of the named file are created first, and an existing file is
        // overwritten.
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        // Checked after close so that a failed final flush counts too.
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        // Spread over the last six months.
        auto age = std::chrono::seconds(pick(183 * 24 * 3600));
        // Ages range from zero to just under 183 days.
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        bytes_ += content.size();
    }

    std::string root_;
    std::mt19937 random_;
    tw::CacheNaming naming_;
    int html_ = 0;
    int resources_ = 0;
    int compressed_ = 0;
    int untitled_ = 0;
    int attributeFailures_ = 0;
    unsigned long long bytes_ = 0;
};

int usage()
{
    std::fprintf(stderr, "usage: tracewood-democache DIR N [--seed S]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Accepts only DIR N, or DIR N --seed S with the seed as the fourth and fifth arguments.
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--seed") == 0))
        return usage();
    char* end = nullptr;
    long count = std::strtol(argv[2], &end, 10);
    // N must be a whole decimal number with nothing after it and must not be negative; zero writes
    // no pages.
    if (*end || count < 0)
        return usage();
    // Without --seed, every run uses seed 1.
    unsigned seed = 1;
    if (argc == 5) {
        seed = static_cast<unsigned>(std::strtoul(argv[4], &end, 10));
        if (*end)
            return usage();
    }
    try {
        // The absolute directory is converted from UTF-8 to the code page used for file names. It
        // must end in a slash before it is handed to the naming library.
        std::string root = tw::CodePage::current().fromUtf8(fs::absolute(argv[1]).string());
        if (root.back() != '/')
            root += '/';
        Generator generator(root, seed);
        for (long i = 0; i < count; ++i)
            generator.writePage(static_cast<int>(i));
        generator.report();
    } catch (const std::exception& e) {
        // Messages arrive in the code page and are printed as UTF-8. Failures exit with 2, usage
        // errors with 1.
        std::fprintf(stderr, "tracewood-democache: %s\n", tw::CodePage::current().toUtf8(e.what()).c_str());
        return 2;
    }
    return 0;
}
