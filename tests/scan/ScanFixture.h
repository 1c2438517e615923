/*
 * Gives each scan, queue and query test fresh temporary data, cache and log folders, an open
 * history database, a CacheNaming loaded from the binary folder, a PageReader built with "js,css",
 * and an IngestContext that ties them together. SetUp builds these in dependency order. The
 * context comes last because it refers to db, *reader and *naming, so it must not outlive them.
 * Helpers write pages at the path the naming library gives a URL, with controlled file times, and
 * read back a stored title or the log text.
 */
#pragma once
// A real cache tree, named through the real naming library, and a real
// history database for the scan, queue and query tests.
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/CacheScan.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <memory>

namespace tw::test {

class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogs = &ScriptedDialogs::Install();
        data = MakeTempDir("data");
        // The cache root keeps its trailing slash because page() passes it straight to
        // Url2FileName as the base of every cache path.
        cache = MakeTempDir("cache").string() + "/";
        logFile = (MakeTempDir("log") / "___errors___.log").string();
        // Each test logs to its own file, so log() holds only that test's lines; TearDown sets the
        // log file back to an empty name.
        SetErrorLogFile(logFile);
        MakeDatabase(data);
        ASSERT_TRUE(db.OpenHistoryDatabase(data.string()));
        naming = std::make_unique<CacheNaming>(BinDir().string() + "/");
        // An ASSERT in SetUp ends SetUp, and the streamed loadError shows why the library did not
        // load.
        ASSERT_TRUE(naming->isLoaded()) << naming->loadError();
        reader = std::make_unique<PageReader>("js,css");
        context = std::make_unique<IngestContext>(IngestContext{db, *reader, *naming, cache, {}, {}});
    }
    void TearDown() override
    {
        db.CloseHistoryDatabase();
        SetErrorLogFile("");
    }

    // Writes the cache file of `url` with a page titled `title`, dated
    // `mtime`; returns its path.
    std::string page(const std::string& url, const std::string& title, std::time_t mtime = 1700000000,
                     const std::string& body = "")
    {
        std::string path = naming->Url2FileName(cache, url);
        WriteFile(path, "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>");
        // Access and modification times are both set to mtime. The default 1700000000 is the value
        // tests later pass to FormatFileTime.
        setTimes(path, mtime, mtime);
        return path;
    }

    static void setTimes(const std::string& path, std::time_t atime, std::time_t mtime)
    {
        // utimbuf holds the access time, then the modification time. The result of utime is not
        // checked, so a failed call leaves the times WriteFile produced.
        struct utimbuf times {atime, mtime};
        ::utime(path.c_str(), &times);
    }

    std::string titleOf(const std::string& url)
    {
        auto stored = db.FindRecordByCrc(UrlCrcOf(url));
        return stored ? ItemTitle(stored->item, stored->urllen) : "<none>";
    }
    // Only declared here; ScanTest.cpp defines it by calling UrlCrc.
    static int32_t UrlCrcOf(const std::string& url);

    std::string log() const { return ReadFile(logFile); }

    ScriptedDialogs* dialogs = nullptr;
    std::filesystem::path data;
    std::string cache;
    std::string logFile;
    HistoryDatabase db;
    std::unique_ptr<CacheNaming> naming;
    std::unique_ptr<PageReader> reader;
    std::unique_ptr<IngestContext> context;
};

}  // namespace tw::test
