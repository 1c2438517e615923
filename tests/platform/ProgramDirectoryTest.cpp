/*
 * Checks ProgramDirectory(): it must equal the canonical folder of the running test binary
 * followed by a slash, and a copy of the probe program started from a folder with a Cyrillic name
 * must print that folder's canonical path, a slash and a newline.
 */
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ProgramDirectoryTest, IsTheFolderOfTheRunningProgram)
{
    std::string expected = fromFsPath(std::filesystem::canonical(test::BinDir())) + "/";
    EXPECT_EQ(ProgramDirectory(), expected);
}

TEST(ProgramDirectoryTest, IsCodePageTextUnderACyrillicFolder)
{
    std::filesystem::path folder = test::MakeTempDir("program") / std::filesystem::path(u8"Программа");
    std::filesystem::create_directories(folder);
    // The probe runs from the copy, so its own directory is the Cyrillic folder.
    std::filesystem::copy_file(test::BinDir() / "tracewood-platform-probe", folder / "probe");

    std::string output;
    ASSERT_EQ(test::RunCommand("'" + (folder / "probe").string() + "' program-directory", &output), 0) << output;
    std::string expected = std::filesystem::canonical(folder).string() + "/\n";
    EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace tw
