/*
 * Sets up a proxy test in a fixed order: a fresh registry, an empty cache folder, a data folder
 * with a database when asked, then the naming library from the build folder. startProxy runs the
 * fixture's proxy or another one on those folders. The remaining helpers read the data folder's
 * queue and count files.
 */
#include "support/ProxyCacheFixture.h"

#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/TestEnvironment.h"

namespace tw::test {

namespace fs = std::filesystem;

void ProxyCacheFixture::SetUp()
{
    UseFreshRegistry();
    // The cache path is code-page text ending in "/", as fileOf passes it to the naming library.
    cache = fromFsPath(MakeTempDir("cache")) + "/";
    data = MakeTempDir("data");
    if (withDatabase_)
        MakeDatabase(data);
    naming = std::make_unique<CacheNaming>(BinDir().string());
}

bool ProxyCacheFixture::startProxy(int originTimeoutSeconds, const QStringList& arguments)
{
    return startProxy(proxy, originTimeoutSeconds, arguments);
}

bool ProxyCacheFixture::startProxy(ProxyProcess& process, int originTimeoutSeconds, const QStringList& arguments)
{
    std::string failure;
    bool started = process.start(cache, data.string() + "/", failure, originTimeoutSeconds, arguments);
    // EXPECT rather than ASSERT, so the caller receives the result and decides whether to go on.
    EXPECT_TRUE(started) << failure;
    return started;
}

std::vector<fs::path> ProxyCacheFixture::queueFiles() const
{
    std::vector<fs::path> files;
    std::error_code error;
    // A missing Queue folder gives an empty list.
    for (const auto& entry : fs::directory_iterator(data / "Queue", error))
        files.push_back(entry.path());
    return files;
}

size_t CountFiles(const fs::path& root)
{
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

}  // namespace tw::test
