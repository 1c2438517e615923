// Paths the program derives from a URL, an explorer entry, the status bar
// or a queue file: for each kind of path, what each operation does. A path
// that leads out of the cache is refused and nothing outside changes; a
// link that stays inside is followed; a link at the end is acted on as the
// link where the operation removes or renames it.
#include "cache/CacheDeletion.h"
#include "cache/CacheListing.h"
#include "common/CachePathGuard.h"
#include "viewer/ExternalBrowser.h"
#include "viewer/PageTextFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <map>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::WriteFile;

// Every file below `dir` with its content, and every link with its target.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_symlink())
            files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[entry.path().string()] = test::ReadFile(entry.path());
    }
    return files;
}

// A cache with a site folder and every kind of link, and an outside folder
// that must never change.
struct World {
    fs::path cache = MakeTempDir("confined cache");
    fs::path outside = MakeTempDir("outside");
    std::string root = cache.string() + "/";

    World()
    {
        WriteFile(cache / "site" / "page", "inside page");
        WriteFile(outside / "file", "outside file");
        WriteFile(outside / "page", "outside page");
        fs::create_directory_symlink(outside, cache / "out");
        fs::create_directory_symlink("site", cache / "in");
        fs::create_directory_symlink(cache / "site", cache / "abs");
        fs::create_symlink(outside / "file", cache / "site" / "outlink");
        fs::create_symlink("page", cache / "site" / "inlink");
    }
};

enum Outcome { Done, Refused };

struct Case {
    const char* kind;
    std::string path;  // below the cache root, or absolute
    Outcome read, remove, rename, browse;
};

TEST(Confinement, EachKindOfPathForEachOperation)
{
    const Case cases[] = {
        {"a plain page", "site/page", Done, Done, Done, Done},
        {"\"..\" that leaves", "site/../../outside-x/page", Refused, Refused, Refused, Refused},
        {"\"..\" that stays inside", "site/../site/page", Done, Done, Done, Done},
        {"a link in the middle that leaves", "out/page", Refused, Refused, Refused, Refused},
        {"a link in the middle that stays", "in/page", Done, Done, Done, Done},
        {"an absolute link that stays", "abs/page", Done, Done, Done, Done},
        // Removing or renaming a link touches only the link.
        {"a link at the end that leaves", "site/outlink", Refused, Done, Done, Refused},
        {"a link at the end that stays", "site/inlink", Done, Done, Done, Done},
        {"outside by its text", "/etc/hostname", Refused, Refused, Refused, Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        World world;
        std::string path = c.path.front() == '/' ? c.path : world.root + c.path;
        // The ".." case names the real outside folder.
        if (std::string(c.kind).find("leaves") != std::string::npos && c.path.starts_with("site/.."))
            path = world.root + "site/../../" + world.outside.filename().string() + "/page";
        auto before = snapshot(world.outside);
        CachePathGuard guard(world.root);

        std::string text = ReadPageText(world.root, path);
        EXPECT_EQ(!text.empty(), c.read == Done) << "read " << path;

        ExternalLaunch launch = PlanExternalLaunch(path, world.root, "/usr/bin/browser");
        EXPECT_EQ(launch.kind == ExternalLaunch::Kind::Refused, c.browse == Refused) << "browse " << path;

        int renamed = RenameCacheFile(guard, path, "renamed");
        EXPECT_EQ(renamed == 0, c.rename == Done) << "rename " << path << ": " << renamed;
        std::string current = renamed == 0 ? DirectoryOf(path) + "/renamed" : path;

        DeletionFailures failures;
        bool deleted = DeleteCacheFile(guard, current, failures);
        EXPECT_EQ(deleted && failures.count == 0, c.remove == Done) << "delete " << current;
        if (c.remove == Refused && c.path.front() != '/') {
            EXPECT_EQ(failures.count, 1);
            EXPECT_NE(failures.report().find(current), std::string::npos) << "the refusal is reported";
        }
        EXPECT_EQ(snapshot(world.outside), before) << "nothing outside changed";
    }
}

TEST(Confinement, FolderDeletionsStopAtALinkThatLeaves)
{
    World world;
    auto before = snapshot(world.outside);
    // A link as the cache root's child: the explorer shows no folder for
    // it, but a stale node or a status-bar path may still name it.
    fs::create_directory_symlink(world.outside, world.cache / "rootlink");
    CachePathGuard guard(world.root);
    DeletionFailures failures;
    EXPECT_TRUE(RemoveDirIfEmpty(guard, world.root + "rootlink/file").empty());
    EXPECT_TRUE(RemoveDirIfEmpty(guard, world.root + "out/page").empty());
    EXPECT_FALSE(DeleteCacheFile(guard, world.root + "rootlink/file", failures));
    EXPECT_EQ(snapshot(world.outside), before);
    EXPECT_TRUE(fs::is_symlink(world.cache / "rootlink"));

    // Removing the folder that holds the last page removes it; a folder
    // reached through an inside link is not removed through the link.
    fs::remove(world.cache / "site" / "outlink");
    fs::remove(world.cache / "site" / "inlink");
    EXPECT_TRUE(DeleteCacheFile(guard, world.root + "in/page", failures));
    EXPECT_TRUE(RemoveDirIfEmpty(guard, world.root + "in/page").empty()) << "\"in\" is a link, not a folder";
    EXPECT_EQ(RemoveDirIfEmpty(guard, world.root + "site/page"), world.root + "site");
    EXPECT_FALSE(fs::exists(world.cache / "site"));
}

TEST(Confinement, RenameNeverReplacesAndTakesOnePlainName)
{
    World world;
    CachePathGuard guard(world.root);
    WriteFile(world.cache / "site" / "other", "other");
    std::string page = world.root + "site/page";
    EXPECT_EQ(RenameCacheFile(guard, page, "other"), EEXIST);
    EXPECT_EQ(RenameCacheFile(guard, page, "../page"), EINVAL);
    EXPECT_EQ(RenameCacheFile(guard, page, ".."), EINVAL);
    EXPECT_EQ(RenameCacheFile(guard, page, ""), EINVAL);
    EXPECT_EQ(test::ReadFile(world.cache / "site" / "other"), "other");
    EXPECT_EQ(RenameCacheFile(guard, world.root + "site/gone", "x"), ENOENT);
}

}  // namespace
}  // namespace tw
