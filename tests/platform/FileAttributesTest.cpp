/*
 * Checks the system-file flag, which these tests see as the user.system extended attribute, and
 * the dot-name rule for hidden names. Each fixture test works in its own temporary folder, and
 * SetUp probes whether that file system accepts user extended attributes, skipping the test when
 * setxattr reports ENOTSUP. Files get code-page names converted through fsPath. The command-line
 * tools setfattr and getfattr cross-check the attribute from outside the code under test: only the
 * exact value "1" counts as set, and "1" is what SetSystemFile writes.
 */
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "support/TestEnvironment.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace tw {
namespace {

// Turns a UTF-8 literal into the code-page text that the platform functions take as paths.
std::string win(const char* utf8) { return CodePage::current().fromUtf8(utf8); }

class FileAttributesTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fromFsPath(test::MakeTempDir("attributes"));
        plain = dir + "/plain.html";
        test::WriteFile(fsPath(plain), "page");
        // User extended attributes depend on the file system of TMPDIR.
        if (::setxattr(fsPath(plain).c_str(), "user.probe", "1", 1, 0) != 0) {
            if (errno == ENOTSUP)
                GTEST_SKIP() << "the file system of " << dir << " has no user extended attributes";
            // Any error other than ENOTSUP fails the test instead of skipping it, so a real
            // setxattr problem still shows.
            FAIL() << "setxattr: " << std::strerror(errno);
        }
        ::removexattr(fsPath(plain).c_str(), "user.probe");
    }

    std::string makeFile(const char* utf8Name)
    {
        std::string path = dir + "/" + win(utf8Name);
        test::WriteFile(fsPath(path), "page");
        return path;
    }

    // Builds a shell command inside single quotes, so the values and paths given here must not
    // themselves contain a single quote.
    int setfattr(const std::string& path, const char* value)
    {
        std::string output;
        int status = test::RunCommand("setfattr -n user.system -v '" + std::string(value) + "' '" +
                                          fsPath(path).string() + "'",
                                      &output);
        EXPECT_EQ(status, 0) << output;
        return status;
    }

    std::string dir, plain;
};

TEST_F(FileAttributesTest, SetsAndClearsTheSystemAttribute)
{
    EXPECT_FALSE(IsSystemFile(plain));
    ASSERT_TRUE(SetSystemFile(plain, true));
    EXPECT_TRUE(IsSystemFile(plain));
    ASSERT_TRUE(SetSystemFile(plain, false));
    EXPECT_FALSE(IsSystemFile(plain));
    // Clearing the attribute on an existing file that lacks it still reports success.
    EXPECT_TRUE(SetSystemFile(plain, false)) << "clearing what is not set succeeds";
}

TEST_F(FileAttributesTest, SeesFilesMarkedWithSetfattr)
{
    std::string cyrillic = makeFile("Страница.html");
    setfattr(cyrillic, "1");
    EXPECT_TRUE(IsSystemFile(cyrillic));

    std::string other = makeFile("other.html");
    // Only the exact value "1" marks a file; "0", "11" and "yes" all read as not system.
    for (const char* value : {"0", "11", "yes"}) {
        setfattr(other, value);
        EXPECT_FALSE(IsSystemFile(other)) << "value " << value;
    }
    ASSERT_TRUE(SetSystemFile(other, true));
    std::string output;
    test::RunCommand("getfattr --absolute-names --only-values -n user.system '" + fsPath(other).string() + "'", &output);
    // With --only-values, getfattr prints the raw value, so the expected output is exactly "1".
    EXPECT_EQ(output, "1");
}

TEST_F(FileAttributesTest, ASymbolicLinkIsJudgedByItsTarget)
{
    std::string system = makeFile("system.html");
    ASSERT_TRUE(SetSystemFile(system, true));
    std::string toSystem = dir + "/to-system", toPlain = dir + "/to-plain", dangling = dir + "/dangling";
    std::filesystem::create_symlink(fsPath(system), fsPath(toSystem));
    std::filesystem::create_symlink(fsPath(plain), fsPath(toPlain));
    std::filesystem::create_symlink(fsPath(dir + "/missing"), fsPath(dangling));

    EXPECT_TRUE(IsSystemFile(toSystem));
    EXPECT_FALSE(IsSystemFile(toPlain));
    // A dangling link has no target to carry the attribute, so it reads as not system.
    EXPECT_FALSE(IsSystemFile(dangling));
    ASSERT_TRUE(SetSystemFile(toPlain, true));
    // Setting through a link writes the attribute onto the target, not onto the link.
    EXPECT_TRUE(IsSystemFile(plain)) << "setting through a link marks the target";
}

TEST_F(FileAttributesTest, AMissingFileIsNoSystemFileAndCannotBeMarked)
{
    std::string missing = dir + "/missing.html";
    EXPECT_FALSE(IsSystemFile(missing));
    // For a missing file both setting and clearing fail, unlike clearing an existing unmarked
    // file.
    EXPECT_FALSE(SetSystemFile(missing, true));
    EXPECT_FALSE(SetSystemFile(missing, false));
}

TEST(FileAttributesWithoutXattrTest, AFileSystemWithoutAttributesHasNoSystemFiles)
{
    // The proc file system supports no user extended attributes.
    EXPECT_FALSE(IsSystemFile("/proc/version"));
    EXPECT_FALSE(SetSystemFile("/proc/version", true));
    // Where attributes are unsupported, clearing is expected to succeed while setting fails.
    EXPECT_TRUE(SetSystemFile("/proc/version", false));
}

TEST(HiddenNameTest, NamesBeginningWithADotAreHidden)
{
    EXPECT_TRUE(IsHiddenName(".cache"));
    // A lone "." counts as hidden; a trailing dot and the empty name do not.
    EXPECT_TRUE(IsHiddenName("."));
    EXPECT_FALSE(IsHiddenName("page.html"));
    EXPECT_FALSE(IsHiddenName("page."));
    EXPECT_FALSE(IsHiddenName(""));
}

}  // namespace
}  // namespace tw
