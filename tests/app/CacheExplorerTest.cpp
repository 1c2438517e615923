// The cache explorer, the deletions from the cache and the archive commands
// in a real window over a real cache folder and database.
#include "app/TMain.h"
#include "viewer/ui/ViewerController.h"
#include "support/WindowFixture.h"
#include "app/TrayIcon.h"
#include "cache/CacheListing.h"
#include "common/Paths.h"
#include "cache/ui/CacheDeletionController.h"
#include "cache/ui/CacheExplorerController.h"
#include "cache/ui/CacheFileModel.h"
#include "history/HistoryDatabase.h"
#include "ingest/UrlCrc.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"
#include "support/TestEnvironment.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include <zlib.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::Cp;

// The base time of the fixture's pages; each test places its pages at offsets in seconds from it.
constexpr std::time_t kDay1 = 1700000000;  // 2023-11-14

// Each test starts with three cached pages, two under a.example (one of them in a deeper folder)
// and one under b.example, with confirmation questions answered from a script.
class CacheExplorerTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Tests fill `answers` before they trigger a command and read `questions` afterwards; each
        // inner list answers one question.
        confirmations = &test::ScriptedConfirmations::Install();
        a1 = page("http://a.example/one", "One", kDay1);
        a2 = page("http://a.example/deep/two", "Two", kDay1 + 100);
        b1 = page("http://b.example/", "Bee", kDay1 + 200);
    }

    // The rescan runs after show(), so pages written by the test before the window opens get their
    // database rows.
    std::unique_ptr<TMain> openWindow()
    {
        auto window = std::make_unique<TMain>();
        window->show();
        test::Trigger(*window, "bRescan");
        return window;
    }

    QTreeView* tree(TMain& w) { return test::Child<QTreeView>(w, "CacheDirectories"); }
    // finishFill runs first so that the whole file list is read before its paths are collected in
    // the model's order.
    std::vector<std::string> listed(TMain& w)
    {
        w.explorer().finishFill();
        std::vector<std::string> paths;
        for (const CacheFileInfo& file : w.explorer().files().entries())
            paths.push_back(file.path);
        return paths;
    }
    std::vector<std::string> childTexts(TMain& w, const QModelIndex& parent)
    {
        std::vector<std::string> texts;
        auto* model = tree(w)->model();
        for (int i = 0; i < model->rowCount(parent); ++i)
            texts.push_back(fromQt(model->index(i, 0, parent).data().toString()));
        return texts;
    }
    // The first URL is made the query's current row, the selection is then cleared and every URL's
    // whole row is selected, so `urls` must not be empty; a URL with no row ends only this helper
    // through ASSERT_GE.
    void selectGridRows(TMain& w, const std::vector<std::string>& urls)
    {
        auto* grid = test::Child<QTableView>(w, "DBGrid");
        // Moving the query's row selects that row alone in the grid.
        w.query()->setCurrentRow(w.query()->rows().find(UrlCrc(urls.front())));
        grid->clearSelection();
        for (const std::string& url : urls) {
            long long row = w.query()->rows().find(UrlCrc(url));
            ASSERT_GE(row, 0) << url;
            grid->selectionModel()->select(grid->model()->index(static_cast<int>(row), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // A URL has a row when its CRC lookup returns a non-empty value.
    bool hasRow(TMain& w, const std::string& url) { return !w.database().FindCrcByUrl(url).empty(); }

    test::ScriptedConfirmations* confirmations = nullptr;
    std::string a1, a2, b1;
};

TEST_F(CacheExplorerTest, TreeReadsLazilyAndGroupsBySite)
{
    auto w = openWindow();
    auto* panel = test::Child<QWidget>(*w, "pCacheBrowser");
    EXPECT_FALSE(panel->isVisible());
    w->explorer().setExplorerVisible(true);
    EXPECT_TRUE(panel->isVisible());
    // Syncing to a2 selects a2's folder and lists a2 alone, and the tree under the root shows one
    // entry per site.
    w->explorer().SyncExplorerToFile(a2);
    QModelIndex root = tree(*w)->model()->index(0, 0);
    EXPECT_EQ(fromQt(root.data().toString()), cache);
    EXPECT_EQ(childTexts(*w, root), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(w->explorer().SelectedDirectoryPath(), DirectoryOf(a2));
    EXPECT_EQ(listed(*w), (std::vector<std::string>{a2}));

    // The root lists no files and cannot be collapsed.
    tree(*w)->setCurrentIndex(root);
    EXPECT_TRUE(listed(*w).empty());
    tree(*w)->collapse(root);
    EXPECT_TRUE(tree(*w)->isExpanded(root));

    // A site's folder without subfolders: its own file only; grouped by
    // site, every file of the site's tree and no subfolders.
    w->explorer().SelectCacheDirectory(DirectoryOf(a1));
    EXPECT_EQ(listed(*w), (std::vector<std::string>{a1}));
    // With GroupBySite set, viewOptionsChanged lists the site's whole tree: a1 and a2, with the
    // same folder still selected and no child folders shown under it.
    w->settings().GroupBySite = 1;
    w->explorer().viewOptionsChanged();
    EXPECT_EQ(w->explorer().SelectedDirectoryPath(), DirectoryOf(a1));
    std::vector<std::string> site = listed(*w);
    EXPECT_EQ(site.size(), 2u);
    EXPECT_TRUE(childTexts(*w, tree(*w)->currentIndex()).empty());
}

TEST_F(CacheExplorerTest, DateRangeNarrowsTheFileList)
{
    // Ten days (10 * 86400 s) before kDay1 and in a1's folder, so the range from day1 to the next
    // day leaves a1 alone, and turning the range off brings both files back.
    std::string old = page("http://a.example/old", "Old", kDay1 - 10 * 86400);
    auto w = openWindow();
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(a1);
    EXPECT_EQ(listed(*w).size(), 2u);
    // The local date of kDay1, which is the day a1 falls on.
    QDate day1 = QDateTime::fromSecsSinceEpoch(kDay1).date();
    test::Child<QDateEdit>(*w, "eStartDate")->setDate(day1);
    test::Child<QDateEdit>(*w, "eStopDate")->setDate(day1.addDays(1));
    w->explorer().RefreshCacheFileList();
    EXPECT_EQ(listed(*w), (std::vector<std::string>{a1}));
    w->explorer().setApplyRangeToExplorer(false);
    EXPECT_EQ(listed(*w).size(), 2u);
}

TEST_F(CacheExplorerTest, CtrlGSelectsTheRowsFileAndChoosingAFileShowsItsPage)
{
    auto w = openWindow();
    // The grid row of a2 is selected, so Ctrl+G opens the explorer on a2's folder and picks a2.
    selectGridRows(*w, {"http://a.example/deep/two"});
    test::Trigger(*w, "mnGoToFileInCacheExplorer");
    EXPECT_TRUE(w->explorer().explorerVisible());
    EXPECT_EQ(w->explorer().SelectedCacheFile(), a2);

    // With grouping on, the same command still finds the row's own file within the site's list.
    w->settings().GroupBySite = 1;
    w->explorer().viewOptionsChanged();
    selectGridRows(*w, {"http://a.example/one"});
    test::Trigger(*w, "mnGoToFileInCacheExplorer");
    EXPECT_EQ(w->explorer().SelectedCacheFile(), a1);

    // The user chooses the other file of the site.
    QString chosen;
    // The file that is picked is turned into its address and passed on through pageChosen.
    QObject::connect(&w->explorer(), &CacheExplorerController::pageChosen, [&](const QString& url) { chosen = url; });
    int row = w->explorer().files().findPath(a2, false);
    // Choosing a2 puts its address into the address bar, shows " " plus its path in the status bar
    // and moves the query to a2's row.
    w->explorer().selectEntry(row, true);
    EXPECT_EQ(chosen, "http://a.example/deep/two");
    EXPECT_EQ(test::Child<QComboBox>(*w, "eUrl")->currentText(), chosen);
    EXPECT_EQ(fromQt(test::Child<QLabel>(*w, "pStatusBar")->text()), " " + a2);
    EXPECT_EQ(w->query()->currentCrc(), UrlCrc("http://a.example/deep/two"));
}

TEST_F(CacheExplorerTest, RenameMovesTheRowToTheNewAddress)
{
    auto w = openWindow();
    // a1's row is marked so that the test can check that the row at the new address is not marked.
    w->database().SetMarkTrue(UrlCrc("http://a.example/one"));
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(a1);
    CacheFileModel& files = w->explorer().files();
    int row = files.findPath(a1, false);
    // A name with a slash and the name of a2's existing folder are both refused; each refusal
    // shows one message, so there are two.
    EXPECT_FALSE(files.setData(files.index(row, 0), "a/b", Qt::EditRole)) << "one path component only";
    EXPECT_FALSE(files.setData(files.index(row, 0), toQt(NameOf(DirectoryOf(a2))), Qt::EditRole)) << "an existing name is refused";
    EXPECT_EQ(dialogs->messages.size(), 2u);
    ASSERT_TRUE(files.setData(files.index(row, 0), "renamed", Qt::EditRole));
    // The rename runs as background work, so its results are checked only after the work ends.
    ASSERT_TRUE(test::WaitForWork(*w));
    std::string renamed = DirectoryOf(a1) + "/renamed";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(files.entry(row).path, renamed);
    // The new address comes from the renamed path; the old row is gone and the new one keeps the
    // title "One".
    std::string newUrl = naming->FileName2Url(cache, renamed);
    EXPECT_FALSE(hasRow(*w, "http://a.example/one"));
    auto stored = w->database().FindRecordByCrc(UrlCrc(newUrl));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->item.find("One"), std::string::npos);
    EXPECT_EQ(w->query()->currentCrc(), UrlCrc(newUrl));
    EXPECT_FALSE(w->query()->rows().marked(static_cast<size_t>(w->query()->currentRow())));
}

TEST_F(CacheExplorerTest, GridAndViewedPageDeletionsRemoveFilesAndRows)
{
    std::string c1 = page("http://c.example/", "Cee", kDay1 + 300);
    // The address bar's list starts with c.example, stored as "crc:url".
    Registry::user().writeString(SettingsStore::kKey, "UrlHistory",
                                 std::to_string(UrlCrc("http://c.example/")) + ":http://c.example/");
    auto w = openWindow();
    // The question for several pages gets a known text.
    MessageCatalogue::instance().setText("Confirm.DeleteSelectedPageFromCache2", "many?");
    // One question, answered yes with the second value set; the CacheDeletionNoAsk check below
    // shows that this ticks "ask no more".
    confirmations->answers = {{true, true}};
    selectGridRows(*w, {"http://a.example/one", "http://b.example/"});
    test::Trigger(*w, "mnDeleteSelectedItemsFromCache");
    EXPECT_FALSE(fs::exists(a1));
    EXPECT_FALSE(fs::exists(b1));
    // b.example's folder becomes empty and is removed, while the cache root is kept.
    EXPECT_FALSE(fs::exists(DirectoryOf(b1))) << "a folder left empty goes";
    EXPECT_TRUE(fs::exists(a2));
    EXPECT_FALSE(hasRow(*w, "http://a.example/one"));
    EXPECT_FALSE(hasRow(*w, "http://b.example/"));
    EXPECT_TRUE(hasRow(*w, "http://a.example/deep/two"));
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(w->cacheDeletion().CacheDeletionNoAsk) << "ticked once, asked no more";

    // The page on view: only when the address bar names one of its pages.
    auto* url = test::Child<QComboBox>(*w, "eUrl");
    // An empty address bar names no page, so ToolButton1 only shows a message and deletes nothing.
    url->setCurrentIndex(-1);
    test::Trigger(*w, "ToolButton1");
    EXPECT_EQ(dialogs->messages.size(), 1u);
    confirmations->answers = {{true}};
    // With c.example in the address bar, ToolButton1 asks again despite CacheDeletionNoAsk, which
    // makes two questions in total, and deletes the page and its row.
    w->viewer().AddRecentUrl("http://c.example/", std::to_string(UrlCrc("http://c.example/")));
    test::Trigger(*w, "ToolButton1");
    EXPECT_FALSE(fs::exists(c1));
    EXPECT_FALSE(hasRow(*w, "http://c.example/"));
    EXPECT_EQ(confirmations->questions.size(), 2u) << "the viewed page asks on its own flag";
}

// The page's folder, a child of the cache root, became a link to a folder
// outside: Del removes nothing there, keeps the row and says why once.
TEST_F(CacheExplorerTest, DelOnARowBehindALinkOutOfTheCacheRemovesNothingOutside)
{
    auto w = openWindow();
    fs::path outside = test::MakeTempDir("outside");
    fs::path site = DirectoryOf(b1);
    // `cache` ends with a slash, so the site folder must be a direct child of the root.
    ASSERT_EQ(site.parent_path().string() + "/", cache) << "the site folder is the root's child";
    // The site folder is moved outside, and a directory link in its place leads back to it.
    fs::rename(site, outside / "site");
    fs::create_directory_symlink(outside / "site", site);
    // Yes, with the second value left unset.
    confirmations->answers = {{true, false}};
    selectGridRows(*w, {"http://b.example/"});
    test::Trigger(*w, "mnDeleteSelectedItemsFromCache");
    EXPECT_EQ(confirmations->questions.size(), 1u);
    EXPECT_TRUE(fs::exists(outside / "site" / NameOf(b1))) << "the file outside stays";
    EXPECT_TRUE(fs::is_symlink(site));
    EXPECT_TRUE(hasRow(*w, "http://b.example/")) << "the page stays, and so does its row";
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].find("leads out of the cache"), std::string::npos) << dialogs->messages[0];
}

TEST_F(CacheExplorerTest, ExplorerFileAndStatusBarDeletions)
{
    // a3 shares a1's folder, so that folder lists two files while a2 stays in its subfolder.
    std::string a3 = page("http://a.example/three", "Three", kDay1 + 50);
    auto w = openWindow();
    // The caption is saved so that the test can check it comes back once the deletion work has
    // ended.
    QString viewCaption = test::Child<QPushButton>(*w, "bViewSettings")->text();
    confirmations->answers = {{true}, {true}};
    w->explorer().setExplorerVisible(true);
    w->explorer().SyncExplorerToFile(a1);
    CacheFileModel& files = w->explorer().files();
    QTreeView* list = test::Child<QTreeView>(*w, "CacheFiles");
    // All the listed files are selected, a1 and a3, and the command deletes both files and both
    // rows.
    list->selectAll();
    test::Trigger(*w, "mnDeleteFileFromCache");
    EXPECT_FALSE(fs::exists(a1));
    EXPECT_FALSE(fs::exists(a3));
    EXPECT_TRUE(fs::exists(a2));
    EXPECT_EQ(files.rowCount(), 0);
    EXPECT_FALSE(hasRow(*w, "http://a.example/one"));
    EXPECT_FALSE(hasRow(*w, "http://a.example/three"));
    EXPECT_TRUE(w->cacheDeletion().RequeryOnGridHover);
    EXPECT_EQ(test::Child<QPushButton>(*w, "bViewSettings")->text(), viewCaption) << "the caption of the language";

    // The status bar names the chosen file; Del there deletes it.
    w->explorer().SyncExplorerToFile(a2);
    w->explorer().selectEntry(files.findPath(a2, false), true);
    // The status bar names a2 after it is chosen, so this command deletes a2 and leaves b.example.
    test::Trigger(*w, "mnDeleteFileFromCacheByBrowserStatusBar");
    EXPECT_FALSE(fs::exists(a2));
    EXPECT_FALSE(hasRow(*w, "http://a.example/deep/two"));
    EXPECT_TRUE(hasRow(*w, "http://b.example/"));
}

TEST_F(CacheExplorerTest, FolderDeletionStopsPartWayAndTheRootStays)
{
    // Six pages in s.example's folder, plus a link "zlink" in that folder pointing to a file
    // outside the cache.
    for (int i = 0; i < 6; ++i)
        page("http://s.example/p" + std::to_string(i), "P", kDay1);
    std::string site = DirectoryOf(naming->Url2FileName(cache, "http://s.example/p0"));
    fs::path outside = test::MakeTempDir("outside");
    test::WriteFile(outside / "keep", "keep");
    fs::create_symlink(outside / "keep", fs::path(site) / "zlink");
    auto w = openWindow();
    QString viewCaption = test::Child<QPushButton>(*w, "bViewSettings")->text();
    confirmations->answers = {{true}, {true}};
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(site);
    auto* button = test::Child<QPushButton>(*w, "bViewSettings");
    {
        // The work is held once two items are done, so the Stop click lands at a known point; the
        // hold ends when the block is left.
        test::WorkHold hold(w->context().work(), [](WorkKind, const WorkProgress& p) { return p.done == 2; });
        test::Trigger(*w, "mnDeleteCacheDirectory", false);
        ASSERT_TRUE(hold.waitUntilHeld());
        // While the deletion runs, bViewSettings reads Msg.Stop, and clicking it stops the
        // deletion.
        EXPECT_EQ(fromQt(button->text()), Msg("Msg.Stop"));
        button->click();
    }
    test::WaitForWork(*w);
    EXPECT_EQ(button->text(), viewCaption) << "the caption of the language";
    // Six pages minus the two deleted leaves four, plus the link makes five entries; the database
    // keeps the fixture's three rows and those four.
    EXPECT_EQ(ListCacheDirectory(site).size(), 5u) << "four pages and the link stay";
    EXPECT_EQ(w->database().CountTitledRecords(), 3 + 4);

    // The root: emptied, kept; the link's target survives.
    tree(*w)->setCurrentIndex(tree(*w)->model()->index(0, 0));
    test::Trigger(*w, "mnDeleteCacheDirectory");
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_EQ(test::ReadFile(outside / "keep"), "keep");
    EXPECT_EQ(w->database().CountTitledRecords(), 0);
    EXPECT_TRUE(childTexts(*w, tree(*w)->model()->index(0, 0)).empty());
}

TEST_F(CacheExplorerTest, EscStopsAFileDeletionAndIsLeftAloneAfterwards)
{
    // Five pages; the hold at three done means two files and two list rows remain after Esc.
    for (int i = 0; i < 5; ++i)
        page("http://e.example/p" + std::to_string(i), "P", kDay1);
    std::string site = DirectoryOf(naming->Url2FileName(cache, "http://e.example/p0"));
    auto w = openWindow();
    confirmations->answers = {{true}};
    w->explorer().setExplorerVisible(true);
    w->explorer().SelectCacheDirectory(site);
    test::Child<QTreeView>(*w, "CacheFiles")->selectAll();
    {
        test::WorkHold hold(w->context().work(), [](WorkKind, const WorkProgress& p) { return p.done == 3; });
        test::Trigger(*w, "mnDeleteFileFromCache", false);
        ASSERT_TRUE(hold.waitUntilHeld());
        // Esc goes to the file list while the work is held; the check of isVisible() shows that it
        // stopped the deletion and did not hide the window.
        QTest::keyClick(test::Child<QTreeView>(*w, "CacheFiles"), Qt::Key_Escape);
    }
    test::WaitForWork(*w);
    EXPECT_TRUE(w->isVisible()) << "Esc stopped the deletion instead of hiding the window";
    EXPECT_EQ(ListCacheDirectory(site).size(), 2u);
    EXPECT_EQ(w->explorer().files().rowCount(), 2);
    EXPECT_FALSE(w->cacheDeletion().CacheDeletionRunning());
}

TEST_F(CacheExplorerTest, CtrlBRestoresOnePageFromTheTarArchive)
{
    // A gzip-compressed page is written at the URL's cache path and given the system flag, which
    // the restore must bring back.
    std::string url = "http://gz.example/page";
    std::string packed = naming->Url2FileName(cache, url);
    fs::create_directories(fs::path(packed).parent_path());
    gzFile out = gzopen(packed.c_str(), "wb");
    std::string content = "<title>Packed</title>";
    gzwrite(out, content.data(), static_cast<unsigned>(content.size()));
    gzclose(out);
    ASSERT_TRUE(SetSystemFile(packed, true));
    auto w = openWindow();
    std::string archive = w->settings().CacheArcFileName;
    EXPECT_EQ(archive, std::string(std::getenv("HOME")) + "/brimstash.backup/Brimstash.tar");
    // Any earlier archive is removed so that the packer's new listing is the one checked.
    fs::remove(archive);

    // The packer runs on its own; the window does not wait for it.
    test::Trigger(*w, "mnBackupCache");
    std::string member = WithoutRoot(packed);
    ASSERT_TRUE(test::WaitUntil([&] {
        std::string listing;
        return test::RunCommand("tar -tf '" + archive + "' 2>/dev/null", &listing) == 0 &&
               listing.find(member) != std::string::npos;
    }));

    // The page is removed from the cache and its row marked, so the restore can be seen to bring
    // the file back and clear the mark.
    fs::remove(packed);
    w->database().SetMarkTrue(UrlCrc(url));
    MessageCatalogue::instance().setText("Confirm.RestoreItemFromBackup", "restore?");
    // With two rows selected, the restore only shows a message and asks nothing.
    selectGridRows(*w, {url, "http://b.example/"});
    test::Trigger(*w, "mnRestoreSelectedItemFromCompressedBackup");
    EXPECT_EQ(dialogs->messages, (std::vector<std::string>{"Only one web page must be selected"}));
    EXPECT_TRUE(confirmations->questions.empty());

    confirmations->answers = {{true}};
    selectGridRows(*w, {url});
    // With one row, the restore asks once, brings the file back with its system flag, moves to its
    // row and reads the title " Packed" and the gzip flag 1 from the file.
    test::Trigger(*w, "mnRestoreSelectedItemFromCompressedBackup");
    EXPECT_EQ(confirmations->questions, (std::vector<std::string>{"restore?"}));
    ASSERT_TRUE(fs::exists(packed));
    EXPECT_TRUE(IsSystemFile(packed));
    long long row = w->query()->rows().find(UrlCrc(url));
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->query()->currentRow(), row);
    EXPECT_EQ(w->query()->rows().Title(static_cast<size_t>(row)), " Packed");
    EXPECT_EQ(w->query()->rows().gzip(static_cast<size_t>(row)), 1);
    EXPECT_FALSE(w->query()->rows().marked(static_cast<size_t>(row)));

    // An unpacker that does not exist stops silently; the row stays.
    w->settings().DecompressExeFileName = "/nonexistent/tar";
    fs::remove(packed);
    confirmations->answers = {{true}};
    test::Trigger(*w, "mnRestoreSelectedItemFromCompressedBackup");
    EXPECT_FALSE(fs::exists(packed));
    EXPECT_EQ(dialogs->messages.size(), 1u);
    EXPECT_GE(w->query()->rows().find(UrlCrc(url)), 0);
}

TEST_F(CacheExplorerTest, TrayMenuHoldsTheArchiveItemsInTheirPlaces)
{
    auto w = openWindow();
    QStringList names;
    // The object names of the tray menu's actions, in order, so that the first four can be checked
    // as the archive items' places.
    for (QAction* action : w->tray()->menuTray->actions())
        names << action->objectName();
    EXPECT_EQ(names.mid(0, 4), (QStringList{"mnStayOnTop", "mnBackupCache", "mnRestoreCache", "mnCloseToTray"}));
}

}  // namespace
}  // namespace tw
