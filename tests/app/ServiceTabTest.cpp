/*
 * Checks the commands of the Service tab and how the grid and language follow them, on a
 * WindowFixture with pages stored by page(). Each test builds a TMain and runs commands by object
 * name through test::Trigger. It then checks the counters, the rows of query(), the database, the
 * queue files, or the messages and questions recorded by the scripted dialogs and confirmations.
 * The tests are split over two namespace blocks that share the ServiceTabTest alias.
 */
#include "app/TMain.h"
#include "support/WindowFixture.h"
#include "history/ui/HistoryModel.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/UrlCrc.h"
#include "lang/LanguageList.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utime.h>

namespace tw {
namespace {

using test::Cp;
constexpr const char* kKey = SettingsStore::kKey;

using ServiceTabTest = test::WindowFixture;

// The untitled page is counted as a file but not as a record: three files, two records. Row 0 is
// b, the later of the two records.
TEST_F(ServiceTabTest, RescanFillsTheGridAndTheCounters)
{
    page("http://a.example/", "A", 1700000000);
    page("http://b.example/", "B", 1700000100);
    page("http://c.example/untitled", "", 1700000200);
    TMain window;
    window.show();
    // The counters show eight zero-padded digits, all zeros before the first rescan.
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFilteredCount")->text(), "00000000");
    test::Trigger(window, "bRescan");
    // The trigger returns after the rescan has finished, so the button is enabled again at once.
    EXPECT_FALSE(window.scanRunning());
    EXPECT_TRUE(test::Child<QPushButton>(window, "bRescan")->isEnabled());
    EXPECT_EQ(window.windowTitle(), "Tracewood");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFilteredCount")->text(), "00000002");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eRecordCount")->text(), "00000002");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFileCount")->text(), "00000003");
    EXPECT_EQ(window.query()->rows().url(0), "http://b.example/");
}

TEST_F(ServiceTabTest, MissingCacheFolderIsNamedAndNothingChanges)
{
    Registry::user().writeString(kKey, "CachePath", cache);
    TMain window;
    // The cache folder is removed after the window is built, so only the rescan meets the missing
    // folder.
    std::filesystem::remove_all(cache);
    test::Trigger(window, "bRescan");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    // In the language of the file beside the program.
    EXPECT_EQ(dialogs->messages[0].rfind("The folder <" + cache + "> was not found.", 0), 0u) << dialogs->messages[0];
    EXPECT_TRUE(test::Child<QPushButton>(window, "bRescan")->isEnabled());
}

TEST_F(ServiceTabTest, ClearHistoryAsksFirst)
{
    page("http://a.example/", "A", 1700000000);
    TMain window;
    test::Trigger(window, "bRescan");
    auto& confirmations = test::ScriptedConfirmations::Install();
    MessageCatalogue::instance().setText("Confirm.ClearHistory", "Clear the whole history?");
    // Answers are given in order. The first "no" leaves the record, the second "yes" clears it and
    // zeroes all three counters. Both questions carry the catalogue text set just above.
    confirmations.answers = {{false}};
    test::Trigger(window, "bClear");
    EXPECT_EQ(window.database().CountAllRecords(), 1) << "answered no";
    confirmations.answers = {{true}};
    test::Trigger(window, "bClear");
    EXPECT_EQ(window.database().CountAllRecords(), 0);
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFilteredCount")->text(), "00000000");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eRecordCount")->text(), "00000000");
    EXPECT_EQ(test::Child<QLineEdit>(window, "eFileCount")->text(), "00000000");
    EXPECT_EQ(confirmations.questions,
              (std::vector<std::string>{"Clear the whole history?", "Clear the whole history?"}));
}

TEST_F(ServiceTabTest, QueueCheckKeepsTheCurrentRow)
{
    page("http://a.example/", "A", 1700000000);
    page("http://b.example/", "B", 1700000100);
    TMain window;
    test::Trigger(window, "bRescan");
    // Makes a's row the current one, which the queue check must keep.
    ASSERT_TRUE(window.query()->LocateByCrc(UrlCrc(std::string("http://a.example/"))));
    std::string fresh = page("http://new.example/", "New", 1700000200);
    test::WriteFile(data / "Queue" / "1.que", fresh + "\r\n");
    // The queue file's access and modification times are set back to a fixed earlier time before
    // the check runs.
    struct utimbuf old {1700000000, 1700000000};
    ::utime((data / "Queue" / "1.que").c_str(), &old);
    test::Trigger(window, "bCheckQueue");
    // The queued page is added as a third row, the current row is still a's, and the consumed
    // queue file is deleted.
    EXPECT_EQ(window.query()->rows().size(), 3u);
    EXPECT_EQ(window.query()->currentCrc(), UrlCrc(std::string("http://a.example/")));
    EXPECT_FALSE(std::filesystem::exists(data / "Queue" / "1.que"));
}

TEST_F(ServiceTabTest, IdleCheckPicksUpAQueueFileWithoutInput)
{
    // With these two values stored, the queue file must be read within 5000 ms with no command and
    // no input, and removed afterwards.
    Registry::user().writeInteger(kKey, "CheckQueue", 0);
    Registry::user().writeInteger(kKey, "CheckQueueTimeOut", 1);
    TMain window;
    window.show();
    std::string fresh = page("http://idle.example/", "Idle", 1700000000);
    test::WriteFile(data / "Queue" / "idle.que", fresh);
    EXPECT_TRUE(test::WaitUntil([&] { return window.query()->rows().size() == 1; }, 5000));
    EXPECT_FALSE(std::filesystem::exists(data / "Queue" / "idle.que"));
}

TEST_F(ServiceTabTest, ManualCheckWithoutADatabaseKeepsTheQueue)
{
    // Without the database file, a manual check must leave the queue file in place.
    std::filesystem::remove(data / "TRACEWOOD.GDB");
    test::WriteFile(data / "Queue" / "kept.que", "/nowhere");
    TMain window;
    test::Trigger(window, "bCheckQueue");
    EXPECT_TRUE(std::filesystem::exists(data / "Queue" / "kept.que"));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST_F(ServiceTabTest, LanguageFileNamesTheGridColumns)
{
    Registry::user().writeInteger(kKey, "Language", 0);  // English.lng beside the program
    TMain window;
    ASSERT_TRUE(window.historyModel());
    QAbstractItemModel* model = window.historyModel();
    EXPECT_EQ(window.settings().languageName(), "English");
    EXPECT_EQ(test::Child<QPushButton>(window, "bRescan")->text(), "Update history");
    // The role at UserRole + 0x100 gives the field name "Url", while DisplayRole gives the caption
    // from the language file, "Address".
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::UserRole + 0x100).toString(), "Url");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");
    EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Mark");
}

// The scan buttons leave room beside their texts in either language, also
// the disabled "stop" one whose etched text is a pixel wider.
TEST_F(ServiceTabTest, ButtonTextsHaveRoomOnBothSides)
{
    for (const char* language : {"Russian", "English"}) {
        SCOPED_TRACE(language);
        // The stored Language value is the language's index in the list read from the program's
        // folder.
        std::vector<std::string> languages = FillLanguageList(test::BinDir().string() + "/");
        auto found = std::find(languages.begin(), languages.end(), language);
        ASSERT_NE(found, languages.end());
        Registry::user().writeInteger(kKey, "Language", static_cast<int>(found - languages.begin()));
        TMain window;
        window.resize(1000, 700);
        window.show();
        window.PageControl->setCurrentWidget(window.tsService);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const char* name : {"bRescan", "bStop", "bClear"}) {
            auto* button = test::Child<QPushButton>(window, name);
            // Free space on each side of the text. For example, a 120 px button with 80 px of text
            // leaves 20 px, which must be at least the average character width plus 2.
            int room = (button->width() - button->fontMetrics().horizontalAdvance(button->text())) / 2;
            EXPECT_GE(room, button->fontMetrics().averageCharWidth() + 2) << name;
        }
    }
}

}  // namespace
}  // namespace tw
