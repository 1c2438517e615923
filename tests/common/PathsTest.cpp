/*
 * Tests the path helpers. NormalizeDirectory should trim blanks and end the result in exactly one
 * slash, and WithoutRoot should strip only a leading slash. FileExists and DirectoryExists are
 * checked against a real temporary tree. Names pass through win, so the helpers also get code-page
 * bytes rather than only ASCII, and fsPath/fromFsPath convert between those strings and filesystem
 * paths.
 */
#include "common/Paths.h"
#include "platform/CodePage.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Converts a UTF-8 literal to the current code page, so expected and actual values are compared as
// the same bytes.
std::string win(const char* utf8) { return CodePage::current().fromUtf8(utf8); }

TEST(NormalizeDirectoryTest, TrimsAndEndsInSlash)
{
    EXPECT_EQ(NormalizeDirectory("/home/me/cache"), "/home/me/cache/");
    EXPECT_EQ(NormalizeDirectory("/home/me/cache/"), "/home/me/cache/");
    EXPECT_EQ(NormalizeDirectory("  /data \t\r\n"), "/data/");
    EXPECT_EQ(NormalizeDirectory("/"), "/");
    // Empty or all-blank input gives an empty string, not the root "/".
    EXPECT_EQ(NormalizeDirectory(""), "");
    EXPECT_EQ(NormalizeDirectory(" \t "), "");
    EXPECT_EQ(NormalizeDirectory(win(" /кэш ")), win("/кэш/"));
}

TEST(WithoutRootTest, RemovesTheLeadingSlashOnly)
{
    EXPECT_EQ(WithoutRoot("/home/me/a.html"), "home/me/a.html");
    EXPECT_EQ(WithoutRoot("relative/a"), "relative/a");
    EXPECT_EQ(WithoutRoot(""), "");
}

TEST(ExistsTest, TellsFilesFromFoldersUnderCodePageNames)
{
    // The folder and file names are code-page strings, so fsPath converts them before
    // create_directories and WriteFile touch the disk.
    auto dir = test::MakeTempDir("paths");
    std::string folder = fromFsPath(dir) + win("/Папка");
    std::string file = folder + win("/Файл.txt");
    std::filesystem::create_directories(fsPath(folder));
    test::WriteFile(fsPath(file), "x");

    EXPECT_TRUE(DirectoryExists(folder));
    // A trailing slash on an existing folder still counts as a directory.
    EXPECT_TRUE(DirectoryExists(folder + "/"));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(folder + "/missing"));
    EXPECT_FALSE(DirectoryExists(folder + "/missing"));
    // An empty path counts as neither a file nor a directory.
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));
}

}  // namespace
}  // namespace tw
