#include "support/WindowFixture.h"

#include "app/TMain.h"
#include "ingest/ErrorLog.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

#include <utime.h>

#include <cstdlib>

namespace tw::test {

bool WaitForTypedFilter(TMain& window, int timeoutMs)
{
    return WaitUntil(
        [&] {
            HistoryQuery* query = window.query();
            return !query || query->pendingSearch() == 0;
        },
        timeoutMs);
}

void WindowFixture::SetUp()
{
    registryFile = UseFreshRegistry();
    dialogs = &ScriptedDialogs::Install();
    data = MakeTempDir("data");
    cache = MakeTempDir("cache").string() + "/";
    MakeDatabase(data);
    SetErrorLogFile((MakeTempDir("log") / "errors.log").string());
    Registry& r = Registry::user();
    const char* key = SettingsStore::kKey;
    r.writeString(key, "BinPath", BinDir().string());
    r.writeString(key, "CachePath", cache);
    r.writeString(key, "DataPath", data.string());
    r.writeInteger(key, "CloseToTray", 0);
    r.writeInteger(key, "CheckQueue", 1);  // the tests start checks themselves
    // The browser's requests end at once: nothing listens on the discard port.
    r.writeString(key, "Proxy", "127.0.0.1:9");
    // The ThreadSanitizer run watches the program's own threads: the
    // browser's engine shares descriptor numbers with them through
    // libraries that the checker does not see into, which it takes for
    // races.
    if (const char* off = std::getenv("TRACEWOOD_TESTS_WITHOUT_BROWSER"); off && *off == '1')
        r.writeInteger(key, "EmbeddedWebBrowser", 0);
    naming = std::make_unique<CacheNaming>(BinDir().string());
}

void WindowFixture::TearDown() { SetErrorLogFile(""); }

std::string WindowFixture::page(const std::string& url, const std::string& title, std::time_t mtime,
                                const std::string& root)
{
    std::string path = naming->Url2FileName(root.empty() ? cache : root, url);
    WriteFile(path, "<title>" + title + "</title>");
    struct utimbuf times {mtime, mtime};
    ::utime(path.c_str(), &times);
    return path;
}

}  // namespace tw::test
