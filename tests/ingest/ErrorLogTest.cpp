// The error log: the line layout, the balloon, appending, and where the log
// goes when the program's folder is not writable.
#include "IngestFixture.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "support/Fixtures.h"

#include <QDateTime>
#include <QLocale>

#include <cstdlib>
#include <system_error>

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class ErrorLogTest : public IngestTest {
protected:
    // The short date and the long time without its time zone, in UTF-8.
    static std::string dateTimeText(const QDateTime& when)
    {
        // Builds the stamp the log line is expected to begin with: the short date, a space, then
        // the long time.
        QLocale locale = QLocale::system();
        QString time = locale.toString(when.time(), QLocale::LongFormat);
        QString zone = when.timeZoneAbbreviation();
        // With a long time of "10:11:12 MSK" and a zone of "MSK", chopping the zone leaves
        // "10:11:12 ", and trimmed() drops the space. When the zone is empty or not at the end,
        // the time stays as it is.
        if (!zone.isEmpty() && time.endsWith(zone))
            time = time.chopped(zone.size()).trimmed();
        return (locale.toString(when.date(), QLocale::ShortFormat) + ' ' + time).toStdString();
    }
};

TEST_F(ErrorLogTest, WritesOneLineFieldByField)
{
    // The Msg.Error2 text becomes the word placed before the error code in the line.
    MessageCatalogue::instance().setText("Msg.Error2", Cp("Ошибка"));
    // The two readings bracket the call. The stamp must equal one of them, which covers a call
    // that crosses a second.
    QDateTime before = QDateTime::currentDateTime();
    LogError("003", "cannot read", Cp("Ошибка обработки <") + "/c/x" + ">");
    QDateTime after = QDateTime::currentDateTime();

    // The log is UTF-8, whatever the program's code page.
    std::string content = ReadFile(logFile);
    // The expected tail is a UTF-8 literal, while the context was passed through Cp, so the log
    // converts from the code page. The two spaces after the second "---" are part of the layout.
    std::string rest = ": Ошибка 003 --- cannot read ---  Ошибка обработки </c/x>\r\n";
    ASSERT_GT(content.size(), rest.size());
    EXPECT_EQ(content.substr(content.size() - rest.size()), rest);
    // Everything before the fixed tail is the timestamp.
    std::string stamp = content.substr(0, content.size() - rest.size());
    EXPECT_TRUE(stamp == dateTimeText(before) || stamp == dateTimeText(after)) << stamp;
}

TEST_F(ErrorLogTest, ControlCharactersNeverSplitALine)
{
    // The newline, \x01, \r and \t are each written as backslash escapes, so the only '\n' left in
    // the file is the one that ends the line.
    LogError("003", "bad\nname", "<new\nline\x01\r\tend>");
    std::string content = ReadFile(logFile);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << content;
    EXPECT_TRUE(content.ends_with("003 --- bad\\nname ---  <new\\nline\\x01\\r\\tend>\r\n")) << content;
}

TEST_F(ErrorLogTest, QuietFailuresAreCountedButNotLogged)
{
    // Inside the QuietErrorLog scope the error is counted but produces neither a line nor a
    // balloon. Once the scope ends, the next error is logged again.
    long long before = LoggedErrorCount();
    {
        QuietErrorLog quiet;
        LogError("010", "again", "same file");
    }
    EXPECT_EQ(LoggedErrorCount(), before + 1);
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(balloon.shown.empty());
    LogError("010", "new", "other file");
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(ErrorLogTest, KeepsEverySeparatorWithoutALanguage)
{
    // SetUp cleared the catalogue and the context is empty, yet every separator stays: the word is
    // empty, leaving two spaces after the colon.
    LogError("005", "m", "");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    std::string tail = ":  005 --- m ---  ";
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST_F(ErrorLogTest, AppendsBelowEarlierLines)
{
    // Text already in the file stays first, and each LogError appends one line below it.
    WriteFile(logFile, "from an earlier run\r\n");
    LogError("001", "a", "first");
    LogError("002", "b", "second");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "from an earlier run");
    EXPECT_NE(lines[1].find("first"), std::string::npos);
    EXPECT_NE(lines[2].find("second"), std::string::npos);
}

TEST_F(ErrorLogTest, ShowsABalloonWithAShortContext)
{
    MessageCatalogue::instance().setText("Msg.Error2", "Error");
    MessageCatalogue::instance().setText("Msg.LogInFile", "See");
    // The lengths straddle the limit. Length 114 is shown whole. For 115 and 116 the expected
    // balloon text is the first 115 characters followed by "...".
    for (size_t length : {114u, 115u, 116u}) {
        std::string context(length, 'c');
        LogError("008", "bad range", context);
        std::string shown = length < 115 ? context : std::string(115, 'c') + "...";
        EXPECT_EQ(ShortErrorContext(context), shown);
        // The title joins the Msg.Error2 text, the code and the message. The text adds the
        // Msg.LogInFile word and the log path in angle brackets.
        EXPECT_EQ(balloon.shown.back().title, "Error 008: bad range");
        EXPECT_EQ(balloon.shown.back().text, shown + "\r\nSee <" + logFile + ">");
        // The log line always carries the full context.
        EXPECT_EQ(logLines().back().substr(logLines().back().size() - length), context);
    }
}

TEST_F(ErrorLogTest, GoesToTheStateFolderWhenTheProgramFolderIsNotWritable)
{
    fs::path program = dir / "program";
    fs::create_directories(program);
    // When the program folder exists, the log is a fixed file name inside it.
    EXPECT_EQ(ErrorLogPathFor(program.string() + "/"), program.string() + "/___errors___.log");

    fs::path state = dir / "state";
    // The variable is saved so it can be set back after the fallback path is checked.
    std::string savedState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // A folder that does not exist cannot be written, so the log moves to tracewood/ under
    // XDG_STATE_HOME.
    EXPECT_EQ(ErrorLogPathFor((dir / "missing").string() + "/"), (state / "tracewood/___errors___.log").string());
    ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    // Asking for the fallback path also creates its folder.
    EXPECT_TRUE(fs::is_directory(state / "tracewood"));

    // By default the log lies beside the running program.
    SetErrorLogFile("");
    EXPECT_EQ(ErrorLogPath(), ProgramDirectory() + "___errors___.log");
}

TEST_F(ErrorLogTest, ALogThatCannotBeWrittenReachesTheCaller)
{
    // None of the parent folders exist, so the write fails and std::system_error propagates out of
    // LogError.
    SetErrorLogFile((dir / "no/such/folder/log").string());
    EXPECT_THROW(LogError("003", "m", "c"), std::system_error);
}

}  // namespace
}  // namespace tw::test
