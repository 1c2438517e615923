// Long work runs beside the window: what the user does meanwhile neither
// changes what the work does nor gets lost, and stopping the work leaves a
// history that a clean run would leave.
#include "app/TMain.h"
#include "cache/ui/CacheExplorerController.h"
#include "cache/ui/CacheFileModel.h"
#include "history/Firebird.h"
#include "ingest/UrlCrc.h"
#include "lang/MessageCatalogue.h"
#include "platform/Priority.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"
#include "support/TestEnvironment.h"
#include "support/ThreadSchedule.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <utime.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <map>

namespace tw {
namespace {

namespace fs = std::filesystem;
constexpr std::time_t kDay = 1740830400;

// Every row of the history: crc to dt, item and mark.
using History = std::map<int32_t, std::string>;

History historyOf(HistoryDatabase& db)
{
    auto lock = db.lock();
    fb::Statement s(db.attachment(), db.transaction(), "select crc, dt, item, mark from tracewood");
    s.execute();
    History rows;
    while (s.fetch())
        rows[static_cast<int32_t>(s.asInt(0))] = s.asText(1) + "|" + s.asText(2) + "|" + s.asText(3);
    s.close();
    return rows;
}

// Another thread holds the database's lock, as the worker does in the middle
// of a statement, until release() or the end of the scope.
class DatabaseHeldElsewhere {
public:
    explicit DatabaseHeldElsewhere(HistoryDatabase& database)
    {
        holder_ = std::thread([this, &database] {
            auto databaseLock = database.lock();
            std::unique_lock lock(mutex_);
            locked_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return locked_; });
    }
    ~DatabaseHeldElsewhere() { release(); }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (holder_.joinable())
            holder_.join();
    }

private:
    std::thread holder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    bool released_ = false;
};

class WorkBesideWindowTest : public test::WindowFixture {
protected:
    static constexpr int kPages = 60;

    void SetUp() override
    {
        WindowFixture::SetUp();
        confirmations = &test::ScriptedConfirmations::Install();
        for (int i = 0; i < kPages; ++i)
            page("http://site" + std::to_string(i % 7) + ".example/p" + std::to_string(i), "Page " + std::to_string(i),
                 kDay + i);
    }

    std::unique_ptr<TMain> openWindow()
    {
        auto window = std::make_unique<TMain>();
        window->show();
        return window;
    }

    // What a scan of the same cache without interference leaves.
    History cleanScan(TMain& window)
    {
        window.database().DeleteAllRecords();
        window.database().CommitHistory();
        test::Trigger(window, "bRescan");
        return historyOf(window.database());
    }

    // Starts a scan and holds it at its `file`th file.
    std::unique_ptr<test::WorkHold> scanHeldAt(TMain& window, long long file)
    {
        auto hold = std::make_unique<test::WorkHold>(
            window.context().work(), [file](WorkKind kind, const WorkProgress& p) {
                return kind == WorkKind::Scan && p.done == file;
            });
        test::Trigger(window, "bRescan", false);
        EXPECT_TRUE(hold->waitUntilHeld());
        return hold;
    }

    test::ScriptedConfirmations* confirmations = nullptr;
};

// While a scan runs, the commands that would change the history or what the
// scan reads are refused, and the scan ends as a clean one does.
TEST_F(WorkBesideWindowTest, CommandsDuringAScanChangeNothingUnderIt)
{
    auto w = openWindow();
    std::string list = (test::MakeTempDir("lists") / "all.lst").string();
    test::WriteFile(list, std::to_string(UrlCrc(std::string("http://site0.example/p0"))) + "\r\n");
    std::string renamed = naming->Url2FileName(cache, "http://site1.example/p1");

    auto hold = scanHeldAt(*w, kPages / 2);
    auto* cachePath = test::Child<QLineEdit>(*w, "eCachePath");
    EXPECT_FALSE(cachePath->isEnabled()) << "the scan reads the cache path";
    QTest::keyClicks(cachePath, "elsewhere");
    EXPECT_FALSE(test::Child<QComboBox>(*w, "eLanguage")->isEnabled());

    dialogs->choices = {list};
    for (const char* command : {"mnLoadMarked", "mnMark", "mnMarkSelected", "mnRenameCacheFile", "bClear",
                                "mnDeleteSelectedItemsFromCache", "mnRestoreSelectedItemFromCompressedBackup"}) {
        SCOPED_TRACE(command);
        QAction* action = test::Child<QAction>(*w, command);
        EXPECT_FALSE(action->isEnabled());
        action->trigger();
    }
    auto* grid = test::Child<QTableView>(*w, "DBGrid");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    // An explorer rename typed into the file list.
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(fs::path(renamed).parent_path().string());
    w->explorer().finishFill();
    CacheFileModel& files = w->explorer().files();
    int row = files.findPath(renamed, false);
    ASSERT_GE(row, 0);
    EXPECT_FALSE(files.setData(files.index(row, CacheFileModel::Name), "other", Qt::EditRole));

    hold->release();
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_TRUE(fs::exists(renamed)) << "no rename ran";
    EXPECT_TRUE(cachePath->isEnabled());
    History scanned = historyOf(w->database());
    EXPECT_EQ(scanned.size(), static_cast<size_t>(kPages));
    EXPECT_EQ(scanned, cleanScan(*w));
}

// The window keeps answering from the last published history while a scan
// runs: the filter finds rows the scan committed so far.
TEST_F(WorkBesideWindowTest, TheFilterAnswersDuringAScan)
{
    auto w = openWindow();
    auto hold = scanHeldAt(*w, kPages - 1);
    auto* filter = test::Child<QComboBox>(*w, "eFilter");
    filter->setFocus();
    QTest::keyClicks(filter, "site3");
    ASSERT_TRUE(test::WaitForTypedFilter(*w));
    EXPECT_TRUE(w->context().busy()) << "the scan is still held";
    EXPECT_GT(w->query()->rows().size(), 0u) << "the rows written so far are found";
    for (size_t row = 0; row < w->query()->rows().size(); ++row)
        EXPECT_NE(w->query()->rows().url(row).find("site3"), std::string::npos);
    hold->release();
    ASSERT_TRUE(test::WaitForWork(*w));
}

// With AutoLowPriority the scan's thread alone runs at the idle priority:
// the window's thread keeps its own, also when the window is activated
// meanwhile, and the worker comes back when the scan ends.
TEST_F(WorkBesideWindowTest, AScanLowersOnlyItsOwnThread)
{
    if (!ProcessPriority::mayLowerNiceTo(test::ScheduleOf(::getpid()).nice))
        GTEST_SKIP() << "this process could not restore a lowered thread (its I/O priority goes down instead)";
    auto w = openWindow();
    w->settings().AutoLowPriority = 1;
    auto worker = static_cast<pid_t>(w->context().work().threadId());
    test::ThreadSchedule window = test::ScheduleOf(::getpid());
    auto hold = scanHeldAt(*w, kPages / 2);
    EXPECT_EQ(test::ScheduleOf(worker).nice, ProcessPriority::kIdleNice);
    EXPECT_EQ(test::ScheduleOf(worker).policy, SCHED_IDLE);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(20);
    EXPECT_EQ(test::ScheduleOf(::getpid()).nice, window.nice) << "the window's thread keeps its priority";
    EXPECT_EQ(test::ScheduleOf(::getpid()).policy, window.policy);
    EXPECT_EQ(test::ScheduleOf(worker).policy, SCHED_IDLE) << "activating the window leaves the scan low";
    hold->release();
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_EQ(test::ScheduleOf(worker).nice, window.nice);
    EXPECT_EQ(test::ScheduleOf(worker).policy, SCHED_OTHER);
}

// While the worker holds the database (here: another thread holds its
// lock), the window's reads answer from the index without waiting: the
// explorer's choice of a file moves the grid to its page, and the Service
// tab shows its counters.
TEST_F(WorkBesideWindowTest, TheWindowsReadsDoNotWaitForTheDatabase)
{
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    std::string chosenUrl = "http://site3.example/p10";
    std::string chosen = naming->Url2FileName(cache, chosenUrl);
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(fs::path(chosen).parent_path().string());
    w->explorer().finishFill();
    int row = w->explorer().files().findPath(chosen, false);
    ASSERT_GE(row, 0);

    DatabaseHeldElsewhere held(w->database());
    QElapsedTimer clock;
    clock.start();
    auto* files = test::Child<QTreeView>(*w, "CacheFiles");
    files->setCurrentIndex(w->explorer().files().index(row, 0));
    w->PageControl->setCurrentWidget(w->tsService);
    qint64 elapsed = clock.elapsed();
    held.release();
    EXPECT_LT(elapsed, 5000) << "the window waited for the database";
    EXPECT_EQ(w->query()->currentCrc(), UrlCrc(chosenUrl));
    EXPECT_EQ(test::Child<QLineEdit>(*w, "eRecordCount")->text(), QString("%1").arg(kPages, 8, 10, QChar('0')));
    EXPECT_EQ(test::Child<QLineEdit>(*w, "eFileCount")->text(), QString("%1").arg(kPages, 8, 10, QChar('0')));
}

// Ins writes its mark on the worker: the window does not wait for the
// database (held elsewhere here), the grid shows the mark once it is
// written, and each Ins before that flips the mark asked for last. The
// history ends as one Ins on a clean history leaves it.
TEST_F(WorkBesideWindowTest, InsMarksOnTheWorkerWithoutWaiting)
{
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    History expected = historyOf(w->database());
    auto* grid = test::Child<QTableView>(*w, "DBGrid");
    grid->setFocus();
    grid->selectRow(3);
    ASSERT_EQ(w->query()->currentRow(), 3);
    int32_t crc = w->query()->rows().crc(3);
    expected[crc] = expected[crc].substr(0, expected[crc].rfind('|') + 1) + "T";

    DatabaseHeldElsewhere held(w->database());
    QElapsedTimer clock;
    for (int press = 0; press < 3; ++press)
        QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_LT(clock.elapsed(), 5000) << "the window waited for the database";
    EXPECT_FALSE(w->query()->rows().marked(3)) << "shown once written";
    EXPECT_FALSE(w->context().busy()) << "a mark does not hold the other commands";
    held.release();
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_TRUE(w->query()->rows().marked(3));
    EXPECT_EQ(historyOf(w->database()), expected);
}

// An automatic queue check waits while a file name is edited in the
// explorer (it would make the list read-only under it, and the rename
// would be refused): the rename typed is carried out, then the check runs.
TEST_F(WorkBesideWindowTest, AutomaticQueueCheckWaitsForTheRenameEditor)
{
    Registry::user().writeInteger(SettingsStore::kKey, "CheckQueue", 0);
    Registry::user().writeInteger(SettingsStore::kKey, "CheckQueueTimeOut", 0);
    auto w = openWindow();
    ASSERT_TRUE(test::WaitForWork(*w));
    test::Trigger(*w, "bRescan");
    std::string renamed = naming->Url2FileName(cache, "http://site1.example/p1");
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(fs::path(renamed).parent_path().string());
    w->explorer().finishFill();
    auto* list = test::Child<QTreeView>(*w, "CacheFiles");
    int row = w->explorer().files().findPath(renamed, false);
    ASSERT_GE(row, 0);
    list->setFocus();
    list->setCurrentIndex(w->explorer().files().index(row, CacheFileModel::Name));
    test::Trigger(*w, "mnRenameCacheFile", false);
    auto* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);

    std::string queuedUrl = "http://queued.example/q";
    std::string queued = page(queuedUrl, "Queued", kDay + 1000);
    fs::path queueFile = data / "Queue" / "1.que";
    test::WriteFile(queueFile, queued + "\n");
    struct utimbuf old {1700000000, 1700000000};
    ::utime(queueFile.c_str(), &old);
    editor->setText("p1-renamed");
    QTest::qWait(500);
    EXPECT_FALSE(w->context().busy()) << "the check waits for the editor";
    EXPECT_TRUE(fs::exists(queueFile));

    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::WaitUntil([&] { return !fs::exists(queueFile) && !w->context().busy(); }, 30000));
    EXPECT_TRUE(dialogs->messages.empty());
    std::string newPath = (fs::path(renamed).parent_path() / "p1-renamed").string();
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(fs::exists(newPath));
    History after = historyOf(w->database());
    EXPECT_FALSE(after.contains(UrlCrc(std::string("http://site1.example/p1"))));
    EXPECT_TRUE(after.contains(UrlCrc(naming->FileName2Url(cache, newPath))));
    EXPECT_TRUE(after.contains(UrlCrc(queuedUrl)));
}

// The commands that write the history run on the worker too: clearing it,
// deleting rows from it, and moving a renamed file's row; each ends with
// the history as the command leaves it.
TEST_F(WorkBesideWindowTest, HistoryWritesRunOnTheWorker)
{
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    auto* grid = test::Child<QTableView>(*w, "DBGrid");
    grid->setFocus();
    grid->selectRow(0);
    int32_t first = w->query()->rows().crc(0);
    confirmations->answers = {{true}};
    test::Trigger(*w, "mnDeleteSelectedItemsFromHistory", false);
    EXPECT_EQ(w->context().work().kind(), WorkKind::DeleteFromHistory);
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_FALSE(historyOf(w->database()).contains(first));
    EXPECT_EQ(historyOf(w->database()).size(), static_cast<size_t>(kPages - 1));

    std::string renamed = naming->Url2FileName(cache, "http://site2.example/p2");
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(fs::path(renamed).parent_path().string());
    w->explorer().finishFill();
    CacheFileModel& files = w->explorer().files();
    int row = files.findPath(renamed, false);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(files.setData(files.index(row, CacheFileModel::Name), "p2-renamed", Qt::EditRole));
    EXPECT_EQ(w->context().work().kind(), WorkKind::RekeyRow);
    ASSERT_TRUE(test::WaitForWork(*w));
    std::string newUrl = naming->FileName2Url(cache, files.entry(row).path);
    History afterRename = historyOf(w->database());
    EXPECT_FALSE(afterRename.contains(UrlCrc(std::string("http://site2.example/p2"))));
    EXPECT_TRUE(afterRename.contains(UrlCrc(newUrl)));
    EXPECT_EQ(w->query()->currentCrc(), UrlCrc(newUrl));

    confirmations->answers = {{true}};
    test::Trigger(*w, "bClear", false);
    EXPECT_EQ(w->context().work().kind(), WorkKind::ClearHistory);
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_TRUE(historyOf(w->database()).empty());
    EXPECT_EQ(w->query()->rows().size(), 0u);
    EXPECT_EQ(test::Child<QLineEdit>(*w, "eRecordCount")->text(), "00000000");
}

// SIGTERM during a scan: the scan stops at its next file, what it wrote is
// committed, the program ends; the next scan completes the history exactly.
TEST_F(WorkBesideWindowTest, EndOfSessionDuringAScanStopsCommitsAndEnds)
{
    History partial;
    {
        auto w = openWindow();
        auto hold = scanHeldAt(*w, 20);
        w->EndSession();
        EXPECT_TRUE(w->database().isOpen()) << "the session ends once the worker has stopped";
        hold->release();
        ASSERT_TRUE(test::WaitUntil([&] { return !w->database().isOpen(); }, 30000));
        EXPECT_FALSE(w->context().busy());
    }
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(data.string()));
    partial = historyOf(db);
    db.CloseHistoryDatabase();
    EXPECT_GE(partial.size(), 19u);
    EXPECT_LT(partial.size(), static_cast<size_t>(kPages)) << "the scan stopped part-way";

    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    History complete = historyOf(w->database());
    for (const auto& [crc, row] : partial)
        EXPECT_EQ(complete.at(crc), row) << "a committed row is the one a clean scan writes";
    EXPECT_EQ(complete, cleanScan(*w));
}

// Esc during a mark batch: the batch ends at a multiple of 100 rows, the
// table holds exactly the marks the grid shows, and the history is what a
// batch over the first 200 rows alone leaves.
TEST_F(WorkBesideWindowTest, StoppedMarkBatchLeavesTableAndGridAgreeing)
{
    for (int i = kPages; i < 250; ++i)
        page("http://many.example/p" + std::to_string(i), "M", kDay + i);
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    auto* grid = test::Child<QTableView>(*w, "DBGrid");
    grid->setFocus();
    grid->selectAll();
    History expected = historyOf(w->database());
    for (size_t row = 0; row < 200; ++row) {
        std::string& stored = expected[w->query()->rows().crc(row)];
        stored = stored.substr(0, stored.rfind('|') + 1) + "T";
    }
    {
        test::WorkHold hold(w->context().work(), [](WorkKind, const WorkProgress& p) { return p.done == 200; });
        test::Trigger(*w, "mnMarkSelected", false);
        ASSERT_TRUE(hold.waitUntilHeld());
        QTest::keyClick(grid, Qt::Key_Escape);
    }
    ASSERT_TRUE(test::WaitForWork(*w));
    EXPECT_TRUE(w->isVisible());
    size_t shown = 0;
    for (size_t row = 0; row < w->query()->rows().size(); ++row)
        shown += w->query()->rows().marked(row) ? 1 : 0;
    EXPECT_EQ(shown, 200u);
    size_t stored = 0;
    for (const auto& [crc, row] : historyOf(w->database()))
        stored += row.back() == 'T' ? 1 : 0;
    EXPECT_EQ(stored, 200u);
    EXPECT_EQ(historyOf(w->database()), expected);
}

// A restore stopped by Esc: the archiver is ended and the history stays as
// it was.
TEST_F(WorkBesideWindowTest, EscStopsARestoreAndTheHistoryStays)
{
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    History before = historyOf(w->database());
    w->settings().DecompressExeFileName = "/bin/sleep";
    w->settings().DecompressParams2 = "30";
    confirmations->answers = {{true}};
    auto* grid = test::Child<QTableView>(*w, "DBGrid");
    grid->setFocus();
    grid->selectRow(0);
    test::Trigger(*w, "mnRestoreSelectedItemFromCompressedBackup", false);
    ASSERT_EQ(w->context().work().kind(), WorkKind::Restore);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(grid, Qt::Key_Escape);
    ASSERT_TRUE(test::WaitForWork(*w, 10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(historyOf(w->database()), before);
}

// A folder deletion stopped part-way ("Стоп"): every deleted file lost its
// row, every file left kept it, as a clean scan of what is left finds.
TEST_F(WorkBesideWindowTest, StoppedFolderDeletionKeepsFilesAndRowsTogether)
{
    auto w = openWindow();
    test::Trigger(*w, "bRescan");
    confirmations->answers = {{true}};
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(cache);
    {
        test::WorkHold hold(w->context().work(), [](WorkKind, const WorkProgress& p) { return p.done == 25; });
        test::Trigger(*w, "mnDeleteCacheDirectory", false);
        ASSERT_TRUE(hold.waitUntilHeld());
        test::Child<QPushButton>(*w, "bViewSettings")->click();
    }
    ASSERT_TRUE(test::WaitForWork(*w));
    History rows = historyOf(w->database());
    EXPECT_EQ(rows.size(), static_cast<size_t>(kPages - 25));
    for (int i = 0; i < kPages; ++i) {
        std::string url = "http://site" + std::to_string(i % 7) + ".example/p" + std::to_string(i);
        EXPECT_EQ(fs::exists(naming->Url2FileName(cache, url)), rows.contains(UrlCrc(url))) << url;
    }
    EXPECT_EQ(rows, cleanScan(*w));
}

}  // namespace
}  // namespace tw
