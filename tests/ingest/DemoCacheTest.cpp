// tracewood-democache: the cache it makes is one the program can read
// whole: every file maps to a URL, compressed files carry the system
// attribute, titles come out readable in every charset.
#include "IngestFixture.h"
#include "ingest/CacheNaming.h"
#include "ingest/PageReader.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "support/Fixtures.h"

#include <map>
#include <set>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class DemoCacheTest : public IngestTest {
protected:
    // Runs the generator with the cache folder, the page count and `--seed`, then lists every
    // regular file under the cache by its path relative to the cache, with its size. EXPECT rather
    // than ASSERT lets a failed run still return its listing. The map holds names and sizes, so
    // two runs can be compared in one equality.
    std::map<std::string, uintmax_t> makeCache(const fs::path& cache, int pages, int seed)
    {
        std::string output;
        int status = RunCommand((BinDir() / "tracewood-democache").string() + " " + cache.string() + " " +
                                    std::to_string(pages) + " --seed " + std::to_string(seed),
                                &output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find(std::to_string(pages) + " pages"), std::string::npos) << output;
        std::map<std::string, uintmax_t> sizes;
        // Folders are skipped, so the map's size is the number of page files: the 300 checked
        // below.
        for (const auto& entry : fs::recursive_directory_iterator(cache))
            if (entry.is_regular_file())
                sizes[fs::relative(entry.path(), cache).string()] = entry.file_size();
        return sizes;
    }
};

TEST_F(DemoCacheTest, MakesACacheTheReaderReadsWhole)
{
    fs::path cache = dir / "cache";
    std::map<std::string, uintmax_t> files = makeCache(cache, 300, 3);
    ASSERT_EQ(files.size(), 300u);

    CacheNaming naming(BinDir().string());
    PageReader reader("js,ico,css,png,gif");
    // The root ends in '/' because IdentifyCacheFile takes the cache as a prefix of the full path.
    const std::string root = fromFsPath(cache) + "/";
    int titled = 0, cyrillic = 0, compressed = 0, excluded = 0;
    std::set<std::string> sites;
    for (const auto& [relative, size] : files) {
        // Paths from std::filesystem are UTF-8. The reader takes code-page paths, so the relative
        // part is converted before it is joined to the root.
        std::string path = root + CodePage::current().fromUtf8(relative);
        CacheFileIdentity page = reader.IdentifyCacheFile(path, root, {}, naming);
        if (!page.included) {
            ++excluded;
            continue;
        }
        ASSERT_FALSE(page.url.empty()) << path;
        // The first path component counts as the site, so six distinct first folders satisfy the
        // check below.
        sites.insert(relative.substr(0, relative.find('/')));
        std::string head = ReadFile(cache / relative).substr(0, 2);
        // Compression is judged by the gzip signature in the file's first two bytes, not by its
        // name. The system attribute must agree in both directions.
        bool gzip = head == "\x1f\x8b";
        EXPECT_EQ(IsSystemFile(path), gzip) << path;
        compressed += gzip;
        std::string title = reader.ReadPageTitle(path, gzip);
        if (title.empty())
            continue;
        ++titled;
        // A '?' in a title would be a character the program's code page could not hold.
        EXPECT_EQ(title.find('?'), std::string::npos) << relative << ": " << CodePage::current().toUtf8(title);
        // A title counts once, thanks to the break, if any byte is 0xC0 or above.
        for (unsigned char c : title)
            if (c >= 0xC0) {
                ++cyrillic;
                break;
            }
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_GE(sites.size(), 6u);
    EXPECT_GT(excluded, 20);
    EXPECT_GT(compressed, 20);
    EXPECT_GT(titled, 150);
    EXPECT_GT(cyrillic, 50);
    // Fewer titles than included files means at least one included page came out with an empty
    // title.
    EXPECT_LT(titled, static_cast<int>(files.size()) - excluded);  // some pages have no title
}

TEST_F(DemoCacheTest, TheSameSeedMakesTheSameCache)
{
    // Equal maps mean the same relative names with the same sizes. File contents are not compared.
    EXPECT_EQ(makeCache(dir / "one", 60, 9), makeCache(dir / "two", 60, 9));
    EXPECT_NE(makeCache(dir / "three", 60, 10), makeCache(dir / "four", 60, 9));
}

TEST_F(DemoCacheTest, RefusesBadArguments)
{
    std::string output;
    // With no page count, or with "many" as the count, the generator must exit with 1.
    EXPECT_EQ(RunCommand((BinDir() / "tracewood-democache").string() + " " + dir.string(), &output), 1);
    EXPECT_EQ(RunCommand((BinDir() / "tracewood-democache").string() + " " + dir.string() + " many", &output), 1);
}

}  // namespace
}  // namespace tw::test
