// Titles of real pages that nobody here wrote: Debian's HTML documentation
// in several languages, some of it re-encoded into older charsets named in
// the meta tag or only in the HTTP header, served from a loopback origin,
// fetched through the real proxy by wget and by headless Chromium, and
// taken into the history by the queue check. Every page must get its row,
// and at least 99% of them exactly the title an independent reading gives
// (tests/corpus/corpus.py); the others are listed.
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/ProxyProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tw {
namespace {

namespace fs = std::filesystem;

struct CorpusPage {
    std::string path;
    std::string client;
    std::string title;  // code-page text
};

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<CorpusPage> readManifest(const fs::path& file)
{
    std::vector<CorpusPage> pages;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 5)
            pages.push_back({fields[0], fields[3], fromHex(fields[4])});
        else if (fields.size() == 4)
            pages.push_back({fields[0], fields[3], ""});
    }
    return pages;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

const fs::path kScript = fs::path(TRACEWOOD_SOURCE_DIR) / "tests/corpus/corpus.py";

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/share/doc/debian-handbook/html") || !fs::exists("/usr/share/doc/python3.11/html"))
            GTEST_SKIP() << "the documentation packages are not installed (scripts/install-deps.sh installs them)";
        test::UseFreshRegistry();
        corpus = test::MakeTempDir("corpus");
        cache = fromFsPath(test::MakeTempDir("cache")) + "/";
        data = test::MakeTempDir("data");
        test::MakeDatabase(data);
        std::string output;
        ASSERT_EQ(test::RunCommand("python3 " + shellQuote(kScript.string()) + " prepare " +
                                       shellQuote(corpus.string()),
                                   &output),
                  0)
            << output;
        pages = readManifest(corpus / "manifest.tsv");
        ASSERT_GT(pages.size(), 300u);

        origin.setProcessChannelMode(QProcess::ForwardedChannels);
        origin.start("python3", {QString::fromStdString(kScript.string()), "serve",
                                 QString::fromStdString(corpus.string()),
                                 QString::fromStdString((corpus / "port").string())});
        ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(corpus / "port"); }, 20000)) << "no origin";
        originPort = std::stoi(test::ReadFile(corpus / "port"));
        std::string failure;
        ASSERT_TRUE(proxy.start(cache, data.string() + "/", failure, 10)) << failure;
    }
    void TearDown() override
    {
        if (origin.state() != QProcess::NotRunning) {
            origin.kill();
            origin.waitForFinished();
        }
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(originPort) + path;
    }

    // Fetches the pages of `client` with wget through the proxy.
    void fetchWithWget(const std::string& client, const std::string& extra)
    {
        fs::path list = corpus / (client + ".txt");
        std::ofstream out(list);
        for (const CorpusPage& page : pages)
            if (page.client == client)
                out << url(page.path) << "\n";
        out.close();
        std::string output;
        int status = test::RunCommand("http_proxy=http://" + proxy.address() + " wget -q -T 20 -t 1 " + extra +
                                          " -O /dev/null -i " + shellQuote(list.string()) + " 2>&1",
                                      &output);
        EXPECT_EQ(status, 0) << output;
    }

    // Loads one page that holds the Chromium pages in frames, so that one
    // browser run fetches them all through the proxy; the browser is ended
    // once the proxy has stored every one of them.
    void fetchWithChromium()
    {
        std::string index = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Pages</title></head><body>";
        std::vector<std::string> files;
        CacheNaming naming(test::BinDir().string());
        for (const CorpusPage& page : pages)
            if (page.client == "chromium") {
                index += "<iframe src=\"" + url(page.path) + "\"></iframe>\n";
                files.push_back(naming.Url2FileName(cache, url(page.path)));
            }
        index += "</body></html>";
        test::WriteFile(corpus / "site/index-of-pages.html", index);
        fs::path profile = test::MakeTempDir("chromium-profile");
        QProcess browser;
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.setStandardErrorFile(QString::fromStdString((corpus / "chromium.log").string()));
        browser.start("chromium",
                      {"--headless", "--disable-gpu", "--no-sandbox", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync",
                       QString::fromStdString("--user-data-dir=" + profile.string()),
                       QString::fromStdString("--proxy-server=http://" + proxy.address()),
                       "--proxy-bypass-list=<-loopback>", "--dump-dom",
                       QString::fromStdString(url("/index-of-pages.html"))});
        bool stored = test::WaitUntil(
            [&] {
                return std::all_of(files.begin(), files.end(), [](const std::string& f) { return fs::exists(fsPath(f)); });
            },
            150000);
        EXPECT_TRUE(stored) << "Chromium did not fetch every page: " << test::ReadFile(corpus / "chromium.log");
        // The queue file follows its page at once.
        test::WaitUntil([] { return false; }, 1000);
        browser.terminate();
        if (!browser.waitForFinished(10000))
            browser.kill();
        browser.waitForFinished(5000);
    }

    fs::path corpus;
    std::string cache;
    fs::path data;
    std::vector<CorpusPage> pages;
    QProcess origin;
    int originPort = 0;
    test::ProxyProcess proxy;
};

TEST_F(CorpusTest, RealPagesGetTheTitlesABrowserShows)
{
    fetchWithWget("wget", "");
    fetchWithWget("wget-gzip", "--header='Accept-Encoding: gzip'");
    // Chromium asks for things of its own through the proxy: only inside the
    // test's own network namespace (run-isolated.sh) can they not leave.
    bool chromium = std::getenv("TRACEWOOD_ISOLATED") && test::RunCommand("command -v chromium > /dev/null") == 0;
    if (chromium)
        fetchWithChromium();
    else
        fetchWithWget("chromium", "--header='Accept-Encoding: gzip'");
    std::string output;
    ASSERT_EQ(test::RunCli(cache, data.string() + "/", "queue --now", &output), 0) << output;

    HistoryDatabase database;
    ASSERT_TRUE(database.OpenHistoryDatabase(data.string() + "/"));
    size_t compared = 0, exact = 0;
    std::string differences;
    for (const CorpusPage& page : pages) {
        ++compared;
        std::string crc = database.FindCrcByUrl(url(page.path));
        std::string title = "(no titled row)";
        if (!crc.empty()) {
            auto row = database.FindRecordByCrc(static_cast<int32_t>(std::stol(crc)));
            if (row)
                title = row->item.substr(static_cast<size_t>(row->urllen),
                                         row->item.size() - static_cast<size_t>(row->urllen) - 19);
        }
        std::string expected = page.title.substr(0, 426);
        if (title == expected)
            ++exact;
        else
            differences += page.path + " (" + page.client + ")\n    got:      " + CodePage::current().toUtf8(title) +
                           "\n    expected: " + CodePage::current().toUtf8(expected) + "\n";
    }
    database.CloseHistoryDatabase();
    std::printf("corpus: %zu of %zu pages exact%s\n%s", exact, compared,
                chromium ? "" : " (its pages fetched by wget: no network namespace of its own)",
                differences.c_str());
    EXPECT_GE(exact * 100, compared * 99) << differences;
}

}  // namespace
}  // namespace tw
