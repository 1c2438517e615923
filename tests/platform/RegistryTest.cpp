/*
 * Checks Registry, which keeps registry-style keys and values in memory and saves them as a .reg
 * export file. Values keep their text and type across reopening, the file is UTF-8 with owner-only
 * permissions, files exported on Windows with a BOM and CRLF are read, names match without regard
 * to case, and a Batch collects changes into one save. Saves go through the replaceable renameFile
 * hook, which the tests count or make fail; a failed rename leaves the old file and no temporary
 * file behind. A file that cannot be parsed is moved to ".bad", or ".bad.1" when that exists, and
 * the registry starts empty; an unreadable file is left untouched and writes are refused. A save
 * merges this object's changes into what the file holds at that moment.
 */
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/TestEnvironment.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace tw {
namespace {

using test::ReadFile;
using test::WriteFile;

// The leading backslash is accepted; on disk the key appears under HKEY_CURRENT_USER, as
// FileIsAUtf8RegistryExport shows.
const std::string kKey = "\\Software\\Tracewood";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

std::string win(const char* utf8) { return CodePage::current().fromUtf8(utf8); }

class RegistryTest : public testing::Test {
protected:
    // Each test object gets its own temporary folder, so files from other tests never show up in
    // filesInDir.
    std::filesystem::path dir = test::MakeTempDir("registry");
    std::filesystem::path file = dir / "registry.reg";

    // Names of the files in the settings folder.
    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // Sorted so the comparisons do not depend on the order the directory lists its entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A settings file with one text value, as left by an earlier run.
    void writeOldFile()
    {
        Registry old(file);
        // The Registry goes out of scope here, so the file is already on disk when the test opens
        // its own object.
        ASSERT_TRUE(old.writeString(kKey, "CachePath", "/old/"));
    }
};

TEST_F(RegistryTest, ValuesKeepTheirTextAndTypeAcrossARestart)
{
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Quotes", "say \"hi\""},
        {"Backslashes", "C:\\dir\\\\share\\"},
        {"Cyrillic", win("Каталог «Кэш» №1")},
        {"Empty", ""},
        {"LineBreaks", "one\ntwo\r\nthree"},
        {"Equals", "a=b;c"},
        {win("Имя"), "named in Cyrillic"},
    };
    // AllBits is 0xFFFFFFFF reinterpreted as -1; Min and Max check both ends of the 32-bit range.
    const std::vector<std::pair<std::string, int32_t>> numbers = {
        {"Zero", 0}, {"Three", 3}, {"Negative", -25}, {"AllBits", static_cast<int32_t>(0xFFFFFFFFu)},
        {"Min", INT32_MIN}, {"Max", INT32_MAX},
    };
    {
        Registry registry(file);
        for (const auto& [name, value] : texts)
            ASSERT_TRUE(registry.writeString(kKey, name, value)) << registry.lastError();
        for (const auto& [name, value] : numbers)
            ASSERT_TRUE(registry.writeInteger(kKey, name, value));
    }
    // A fresh object reads only what was saved, since the writer was destroyed at the end of the
    // block above.
    Registry reread(file);
    EXPECT_FALSE(reread.recoveredFromCorruptFile()) << reread.lastError();
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(reread.readString(kKey, name), value) << name;
        // Reads are strict about type: a text value read as an integer gives nullopt, and the
        // other way round.
        EXPECT_EQ(reread.readInteger(kKey, name), std::nullopt) << name;
    }
    for (const auto& [name, value] : numbers) {
        EXPECT_EQ(reread.readInteger(kKey, name), value) << name;
        EXPECT_EQ(reread.readString(kKey, name), std::nullopt) << name;
    }
}

TEST_F(RegistryTest, FileIsAUtf8RegistryExport)
{
    Registry registry(file);
    registry.writeString(kKey, "CachePath", win("/home/я/"));
    registry.writeString(kKey, "Quote", "a\"b\\c");
    registry.writeInteger(kKey, "CheckQueue", 3);
    registry.writeInteger(kKey, "AllBits", -1);

    std::string text = ReadFile(file);
    // rfind with position 0 only matches at the start, so this checks that the file begins with
    // the header line.
    EXPECT_EQ(text.rfind(std::string(kHeader) + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Tracewood]\n"), std::string::npos) << text;
    // The value was passed as code-page text, yet the file must hold я in UTF-8.
    EXPECT_NE(text.find("\"CachePath\"=\"/home/я/\"\n"), std::string::npos) << text;
    // In the file a quote is written as \" and a backslash as \\; the C++ literal then doubles
    // every backslash again.
    EXPECT_NE(text.find("\"Quote\"=\"a\\\"b\\\\c\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"CheckQueue\"=dword:00000003\n"), std::string::npos) << text;
    // -1 is saved as eight lowercase hex digits, dword:ffffffff.
    EXPECT_NE(text.find("\"AllBits\"=dword:ffffffff\n"), std::string::npos) << text;
    // Masking with perms::all leaves only the permission bits, which must be read and write for
    // the owner alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RegistryTest, ReadsAFileWrittenOnWindows)
{
    // Covers a UTF-8 BOM, CRLF line ends, a comment line, a hex value continued onto the next line
    // by a trailing backslash, and @ for the key's default value.
    WriteFile(file, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                    "; exported\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Tracewood]\r\n"
                    "\"Proxy\"=\"127.0.0.1:3128\"\r\n"
                    "\"CheckQueue\"=dword:0000000a\r\n"
                    "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
                    "@=\"default\"\r\n");
    Registry registry(file);
    EXPECT_FALSE(registry.recoveredFromCorruptFile()) << registry.lastError();
    EXPECT_EQ(registry.readString(kKey, "Proxy"), "127.0.0.1:3128");
    // The empty value name reads the @ default value.
    EXPECT_EQ(registry.readString(kKey, ""), "default");
    // dword digits are hexadecimal, so 0000000a reads as 10.
    EXPECT_EQ(registry.readInteger(kKey, "CheckQueue"), 10);
    // Values of other types read as missing but survive a rewrite.
    EXPECT_EQ(registry.readString(kKey, "Blob"), std::nullopt);
    EXPECT_EQ(registry.readInteger(kKey, "Blob"), std::nullopt);
    ASSERT_TRUE(registry.writeInteger(kKey, "CheckQueue", 1));
    Registry reread(file);
    // The Blob value read after the rewrite must equal the one read before it, so unsupported
    // types are kept intact.
    EXPECT_EQ(reread.readValue(kKey, "Blob"), registry.readValue(kKey, "Blob"));
    EXPECT_EQ(reread.readInteger(kKey, "CheckQueue"), 1);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase)
{
    Registry registry(file);
    registry.writeString("\\Software\\Tracewood", "CachePath", "/a/");
    // Key names and value names match regardless of case, and leading or trailing backslashes on
    // the key path do not matter.
    EXPECT_EQ(registry.readString("software\\TRACEWOOD\\", "cachepath"), "/a/");
    EXPECT_TRUE(registry.keyExists("SOFTWARE\\tracewood"));
    registry.writeString("Software\\Tracewood", "CACHEPATH", "/b/");
    Registry reread(file);
    EXPECT_EQ(reread.readString(kKey, "CachePath"), "/b/");
    // Writing under another spelling replaces the value but keeps the spelling that was stored
    // first.
    EXPECT_EQ(ReadFile(file).find("CACHEPATH"), std::string::npos) << "one value, first spelling kept";
}

TEST_F(RegistryTest, AValueOfTheWrongTypeFallsBackToTheDefault)
{
    Registry registry(file);
    registry.writeString(kKey, "CheckQueueTimeOut", "5");
    registry.writeInteger(kKey, "Proxy", 8080);
    // A value of the wrong type reads as nullopt, so value_or supplies the default.
    EXPECT_EQ(registry.readInteger(kKey, "CheckQueueTimeOut").value_or(3), 3);
    EXPECT_EQ(registry.readString(kKey, "Proxy").value_or("127.0.0.1:8080"), "127.0.0.1:8080");
    EXPECT_EQ(registry.readInteger(kKey, "Missing"), std::nullopt);
    EXPECT_EQ(registry.readString("\\No\\Such\\Key", "Proxy"), std::nullopt);
}

TEST_F(RegistryTest, KeysAreOpenedOrCreated)
{
    Registry registry(file);
    // Opening a missing key without creating it fails and writes no file.
    EXPECT_FALSE(registry.openKey(kKey, false));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(registry.openKey(kKey, true));
    // A created key is saved even though it holds no values yet.
    EXPECT_TRUE(Registry(file).keyExists(kKey)) << "a created key is saved even while empty";
    EXPECT_TRUE(registry.openKey(kKey, false));
}

TEST_F(RegistryTest, DeletingAValueSavesOnlyWhenSomethingWasDeleted)
{
    Registry registry(file);
    registry.writeString(kKey, "A", "1");
    int saves = 0;
    // The hook counts each save and still calls rename, so the file is really written; the comma
    // expression returns rename's result.
    registry.renameFile = [&saves](const char* from, const char* to) { return ++saves, ::rename(from, to); };
    // Deleting a missing value, or from a missing key, reports success but must not save.
    EXPECT_TRUE(registry.deleteValue(kKey, "Missing"));
    EXPECT_TRUE(registry.deleteValue("\\No\\Key", "A"));
    EXPECT_EQ(saves, 0);
    // "a" matches "A" without regard to case, and this real deletion saves once.
    EXPECT_TRUE(registry.deleteValue(kKey, "a"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(Registry(file).readString(kKey, "A"), std::nullopt);
}

TEST_F(RegistryTest, ABatchWritesTheFileOnce)
{
    Registry registry(file);
    int saves = 0;
    registry.renameFile = [&saves](const char* from, const char* to) { return ++saves, ::rename(from, to); };
    {
        // While any batch is open, writes stay in memory; the inner batch ending does not save
        // either.
        Registry::Batch batch(registry);
        registry.writeString(kKey, "A", "1");
        {
            Registry::Batch inner(registry);
            registry.writeInteger(kKey, "B", 2);
        }
        registry.writeString(kKey, "C", "3");
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(batch.commit());
        EXPECT_EQ(saves, 1);
    }
    // Once committed, the outer batch's destructor must not save again.
    EXPECT_EQ(saves, 1) << "the destructor of a committed batch saves nothing more";
    Registry reread(file);
    EXPECT_EQ(reread.readString(kKey, "A"), "1");
    EXPECT_EQ(reread.readInteger(kKey, "B"), 2);
    EXPECT_EQ(reread.readString(kKey, "C"), "3");

    { Registry::Batch idle(registry); }
    // An empty batch saves nothing, even though the registry was saved before.
    EXPECT_EQ(saves, 1) << "a batch without changes writes nothing";
}

TEST_F(RegistryTest, ACrashBeforeTheRenameLeavesTheOldFile)
{
    writeOldFile();
    std::string before = ReadFile(file);
    Registry registry(file);
    // Simulates a failing rename the way rename reports one, with errno set and -1 returned.
    registry.renameFile = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(registry.writeString(kKey, "CachePath", "/new/"));
    EXPECT_FALSE(registry.lastError().empty());
    EXPECT_EQ(ReadFile(file), before);
    // The temporary file written before the rename must be removed after the failure.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"registry.reg"}) << "no temporary file is left";
    // The in-memory value survives the failed save.
    EXPECT_EQ(registry.readString(kKey, "CachePath"), "/new/") << "the value stays in memory";

    registry.renameFile = ::rename;
    // The next successful save also writes the change whose earlier save failed.
    EXPECT_TRUE(registry.writeInteger(kKey, "CheckQueue", 0));
    EXPECT_EQ(Registry(file).readString(kKey, "CachePath"), "/new/");
}

// what names the instance of the parameterized test; content is written to the file as it is.
struct CorruptCase {
    const char* what;
    std::string content;
};

class CorruptRegistryFile : public RegistryTest, public testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptRegistryFile, IsSetAsideAndTheRegistryStartsEmpty)
{
    const std::string& content = GetParam().content;
    WriteFile(file, content);
    std::filesystem::path bad = file;
    // The corrupt file is expected under the settings file's name with ".bad" appended.
    bad += ".bad";

    Registry registry(file);
    EXPECT_TRUE(registry.recoveredFromCorruptFile());
    // After recovery the registry is still readable, unlike the case of an unreadable file.
    EXPECT_TRUE(registry.readable());
    EXPECT_FALSE(registry.lastError().empty());
    EXPECT_FALSE(registry.keyExists(kKey));
    EXPECT_EQ(registry.readString(kKey, "A"), std::nullopt);
    // The corrupt file is moved aside, not left in place.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFile(bad), content) << "the corrupt file is kept as it was";

    // A write after recovery creates a fresh file that reopens without recovery.
    ASSERT_TRUE(registry.writeString(kKey, "A", "fresh"));
    Registry reread(file);
    EXPECT_FALSE(reread.recoveredFromCorruptFile());
    EXPECT_EQ(reread.readString(kKey, "A"), "fresh");
}

// Fills 4096 bytes from a fixed arithmetic sequence, so every run writes the same junk.
std::string binaryJunk()
{
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919 + 13) % 256);
    return junk;
}

// A valid header, a blank line and a key line; the cases below append one bad line to it.
const std::string kHead = std::string(kHeader) + "\n\n[HKEY_CURRENT_USER\\Software\\Tracewood]\n";

// Among these, a file of blank lines, a dword of nine digits and a value before any key all count
// as corrupt, while a completely empty file does not (AnEmptyFileIsAnEmptyRegistry).
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptRegistryFile,
    testing::Values(CorruptCase{"garbage", "this is not a registry file\n"},
                    CorruptCase{"missing header", "[HKEY_CURRENT_USER\\Software\\Tracewood]\n\"A\"=\"1\"\n"},
                    CorruptCase{"blank lines only", "\n\n\n"},
                    CorruptCase{"unterminated key", std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Software\n"},
                    CorruptCase{"key outside the user's hive", std::string(kHeader) + "\n[HKEY_LOCAL_MACHINE\\X]\n"},
                    CorruptCase{"bad dword", kHead + "\"A\"=dword:xyz\n"},
                    CorruptCase{"dword too long", kHead + "\"A\"=dword:123456789\n"},
                    CorruptCase{"empty dword", kHead + "\"A\"=dword:\n"},
                    CorruptCase{"unterminated text", kHead + "\"A\"=\"abc\n"},
                    CorruptCase{"text followed by junk", kHead + "\"A\"=\"abc\" junk\n"},
                    CorruptCase{"unterminated name", kHead + "\"A=\"abc\"\n"},
                    CorruptCase{"missing equals sign", kHead + "\"A\" \"abc\"\n"},
                    CorruptCase{"value before any key", std::string(kHeader) + "\n\"A\"=\"1\"\n"},
                    CorruptCase{"binary junk", binaryJunk()},
                    CorruptCase{"binary junk after a good start", kHead + "\"A\"=\"1\"\n" + binaryJunk()}),
    [](const testing::TestParamInfo<CorruptCase>& info) {
        // Test names may hold only letters, digits and underscores, so "missing header" becomes
        // "missing_header".
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A save applies this process's own changes on top of what the file holds
// now: values and keys that others wrote meanwhile stay, and a value the
// other side deleted stays deleted unless this process wrote it.
TEST_F(RegistryTest, ASaveKeepsWhatOthersWroteMeanwhile)
{
    Registry mine(file);
    ASSERT_TRUE(mine.writeString(kKey, "Mine", "1"));
    ASSERT_TRUE(mine.writeString(kKey, "Gone", "x"));
    {
        // A second object stands in for another program that changes the file between two saves of
        // mine.
        Registry other(file);
        other.writeInteger(kKey, "ByHand", 1);
        other.writeString("\\Software\\Other", "Kept", "yes");
        other.deleteValue(kKey, "Gone");
    }
    ASSERT_TRUE(mine.writeString(kKey, "Mine", "2"));
    Registry reread(file);
    EXPECT_EQ(reread.readString(kKey, "Mine"), "2");
    EXPECT_EQ(reread.readInteger(kKey, "ByHand"), 1);
    EXPECT_EQ(reread.readString("\\Software\\Other", "Kept"), "yes");
    // The other side deleted Gone and mine did not write it again, so it stays deleted after
    // mine's save.
    EXPECT_EQ(reread.readString(kKey, "Gone"), std::nullopt);
    // After saving, mine's memory holds the merged content, including the value it never wrote.
    EXPECT_EQ(mine.readInteger(kKey, "ByHand"), 1) << "memory follows the merged file";
}

TEST_F(RegistryTest, ASecondCorruptFileKeepsTheFirstCopy)
{
    std::filesystem::path bad = file;
    bad += ".bad";
    WriteFile(file, "first garbage");
    { Registry first(file); }
    WriteFile(file, "second garbage");
    Registry second(file);
    EXPECT_TRUE(second.recoveredFromCorruptFile());
    // The first copy is not overwritten; the second corrupt file goes to ".bad.1".
    EXPECT_EQ(ReadFile(bad), "first garbage");
    std::filesystem::path bad1 = file;
    bad1 += ".bad.1";
    EXPECT_EQ(ReadFile(bad1), "second garbage");
}

TEST_F(RegistryTest, AnEmptyFileIsAnEmptyRegistry)
{
    // An empty file is not corrupt and is not moved aside.
    WriteFile(file, "");
    Registry registry(file);
    EXPECT_FALSE(registry.recoveredFromCorruptFile());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(RegistryTest, AReadOnlySettingsFolderRefusesWritesAndKeepsTheOldFile)
{
    writeOldFile();
    std::string before = ReadFile(file);
    test::LetUnprivilegedReach(dir);
    // Write permission is taken from the folder for everyone, and the file is made readable by
    // others, so the unprivileged child can read it but cannot change the folder.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                          std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);

    EXPECT_CHILD_OK(test::RunUnprivileged([this]() -> std::string {
        Registry registry(file);
        if (registry.readString(kKey, "CachePath") != "/old/")
            return "the old value cannot be read";
        // The write must fail and leave a reason, and the parent then checks that the old file is
        // unchanged and nothing else was created.
        if (registry.writeString(kKey, "CachePath", "/new/"))
            return "a write into a read-only folder reported success";
        if (registry.lastError().empty())
            return "the failed write left no reason";
        return "";
    }));
    std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryTest, AnUnreadableFileIsNeverOverwritten)
{
    writeOldFile();
    std::string before = ReadFile(file);
    test::LetUnprivilegedReach(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    // The folder is fully open while the file has no permissions, so the child could create files
    // there and yet must write nothing.
    std::filesystem::permissions(file, std::filesystem::perms::none);

    EXPECT_CHILD_OK(test::RunUnprivileged([this]() -> std::string {
        Registry registry(file);
        // An unreadable file must not count as readable or as corrupt, and neither opening a key
        // nor writing may succeed.
        if (registry.readable())
            return "an unreadable file was taken for readable";
        if (registry.recoveredFromCorruptFile())
            return "an unreadable file was set aside as corrupt";
        if (registry.openKey(kKey, true))
            return "a key of an unreadable registry was opened";
        if (registry.writeString(kKey, "CachePath", "/new/"))
            return "a write over an unreadable file reported success";
        return "";
    }));
    // The owner's rights are given back so the parent can read the file and compare it with the
    // old content.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"registry.reg"});
}

TEST(RegistryDefaultFileTest, LiesInTheUsersConfigFolder)
{
    // The default file is tracewood/registry.reg under XDG_CONFIG_HOME.
    EXPECT_EQ(Registry::defaultFile(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "tracewood/registry.reg");
}

}  // namespace
}  // namespace tw
