/*
 * Checks that a TMain started on LanguageFixture's registry lists the .lng files in BinPath and
 * loads the one whose index Language names. The loaded file then reaches hints, item lists, tab
 * captions, the message catalogue read by Msg, and the confirm window's own section. Each test
 * writes its files and registry values before building the window, and later switches go through
 * the eLanguage list. ApplyLanguageFile is then run alone on SampleWindow, which holds one
 * component of each kind a file can address.
 */
#include "lang/LanguageFile.h"
#include "lang/LanguageList.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "lang/ui/DialogTitle.h"
#include "lang/ui/TConfirm.h"
#include "platform/CodePage.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"
#include "LanguageFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace tw {
namespace {

using test::Cp;

class LanguageTest : public test::LanguageFixture {};

// Designed texts are compared as QStrings built from UTF-8, while catalogue and item texts are
// compared as code-page strings made by Cp.
QString builtIn(const char* utf8) { return QString::fromUtf8(utf8); }

// The EXPECT records a failure for a missing name but still returns null, so callers ASSERT before
// using the result.
QWidget* component(TMain& window, const char* name)
{
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

TEST_F(LanguageTest, FilesAreListedByNameAndTheChosenOneIsLoaded)
{
    writeLanguage("Russian", "[TMain]\nMsg.App=Русский\n");
    writeLanguage("english", "[TMain]\nMsg.App=English\n");
    // Neither file ends in .lng, so neither is listed.
    test::WriteFile(bin / "notes.txt", "");
    test::WriteFile(bin / "old.lng.bak", "");
    // The list is sorted without regard to case, which puts "english" first, so index 1 is
    // Russian.
    chooseLanguage(1);
    TMain window;
    QComboBox* list = window.settingsPage()->eLanguage;
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "english");
    EXPECT_EQ(list->itemText(1), "Russian");
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(Msg("Msg.App"), Cp("Русский"));
}

TEST_F(LanguageTest, HintWithALineBreakShowsTwoLines)
{
    writeLanguage("Test", "[TMain]\nHint.bRescan=Первая строка\\nВторая строка\n");
    TMain window;
    QWidget* rescan = component(window, "bRescan");
    ASSERT_TRUE(rescan);
    EXPECT_EQ(rescan->toolTip().split(QLatin1Char('\n')),
              (QStringList{builtIn("Первая строка"), builtIn("Вторая строка")}));
}

TEST_F(LanguageTest, ItemListOfTwoPartsGivesTwoItemsAndKeepsTheChoice)
{
    // The stored choice 1 survives the replacement of the group's items.
    Registry::user().writeInteger(SettingsStore::kKey, "CheckQueue", 1);
    writeLanguage("Test", "[TMain]\nItems.rgCheckQueue=Auto\\nBy hand\n");
    TMain window;
    RadioGroup* group = window.settingsPage()->rgCheckQueue;
    EXPECT_EQ(group->items(), (std::vector<std::string>{"Auto", "By hand"}));
    EXPECT_EQ(group->itemIndex(), 1);
    EXPECT_EQ(window.settings().CheckQueue, 1);
}

TEST_F(LanguageTest, SwitchingToAFileThatLacksAKeyKeepsTheEarlierText)
{
    writeLanguage("A", "[TMain]\nMsg.Error002=from A\nCaption.tsService=Service A\nMsg.App=App A\n");
    writeLanguage("B", "[TMain]\nMsg.App=App B\n[TConfirm]\nCaption.Button1=Yes B\n");
    chooseLanguage(0);
    TMain window;
    ASSERT_EQ(Msg("Msg.Error002"), "from A");
    // Picking another entry switches the language at once and stores the new index as Language.
    window.settingsPage()->eLanguage->setCurrentIndex(1);
    EXPECT_EQ(window.settings().Language, 1);
    EXPECT_EQ(Msg("Msg.App"), "App B");
    // B has no Msg.Error002 or tab caption, so A's texts stay, while B's [TConfirm] section
    // reaches the confirm window.
    EXPECT_EQ(Msg("Msg.Error002"), "from A");
    EXPECT_EQ(window.PageControl->tabText(1), "Service A");
    EXPECT_EQ(window.confirmWindow()->Button1->text(), "Yes B");
}

TEST_F(LanguageTest, KeyAndSectionNamesInOtherLetterCaseMatch)
{
    writeLanguage("Test", "[tmain]\nHINT.BRESCAN=hint\nitems.RGCLOSETOTRAY=n\\ny\nMSG.APP=app\ncaption.TSHISTORY=H\n"
                          "[TCONFIRM]\nCAPTION=Title\n");
    TMain window;
    EXPECT_EQ(component(window, "bRescan")->toolTip(), "hint");
    EXPECT_EQ(window.settingsPage()->rgCloseToTray->items(), (std::vector<std::string>{"n", "y"}));
    EXPECT_EQ(Msg("Msg.App"), "app");
    EXPECT_EQ(window.PageControl->tabText(0), "H");
    EXPECT_EQ(window.confirmWindow()->windowTitle(), "Title");
}

// With no language file the designed Russian texts stay and every message
// is empty, also after an earlier window had loaded one.
TEST_F(LanguageTest, NoFileLeavesTheBuiltInTextsAndAnEmptyCatalogue)
{
    // Text left over from an earlier load; the new window must not keep it.
    MessageCatalogue::instance().setText("Msg.App", "left over");
    TMain window;
    EXPECT_EQ(window.settingsPage()->eLanguage->count(), 0);
    for (std::string_view key : MessageCatalogue::kKeys)
        EXPECT_EQ(Msg(key), "") << key;
    EXPECT_EQ(window.PageControl->tabText(0), builtIn("История"));
    EXPECT_EQ(window.settingsPage()->rgCloseToTray->items(), (std::vector<std::string>{Cp("Нет"), Cp("Да")}));
    EXPECT_EQ(window.confirmWindow()->Button2->text(), builtIn("Нет"));
}

// A missing folder stops the reading of the settings before the language.
TEST_F(LanguageTest, FailedSettingsLoadNoLanguage)
{
    writeLanguage("Test", "[TMain]\nMsg.App=app\nCaption.tsHistory=H\n");
    // A DataPath that points to a missing folder makes settingsFailed true, and the language file
    // is then not read.
    Registry::user().writeString(SettingsStore::kKey, "DataPath", (test::TestRoot() / "missing").string());
    TMain window;
    EXPECT_TRUE(window.settingsFailed());
    EXPECT_EQ(Msg("Msg.App"), "");
    EXPECT_EQ(window.PageControl->tabText(0), builtIn("История"));
}

// A window of its own: every kind of component a language file can address.
class SampleWindow : public QWidget {
    Q_OBJECT
public:
    // Holds a tab page, a menu action, a DialogTitle, a grid column named by field, a label, and
    // an owned QDialog whose label has the same object name.
    SampleWindow()
    {
        setObjectName("Sample");
        auto* layout = new QVBoxLayout(this);
        tabs = new QTabWidget;
        page = new QWidget;
        page->setObjectName("tsPage");
        tabs->addTab(page, "page");
        layout->addWidget(tabs);
        menu = new QMenu(this);
        menu->setObjectName("menuPopup");
        item = menu->addAction("item");
        item->setObjectName("mnItem");
        dialog = new DialogTitle("dlgOpen", "open", this);
        grid = new QTableView;
        grid->setObjectName("DBGrid");
        model = new QStandardItemModel(0, 2, this);
        // The field name "url" is stored under kFieldNameRole apart from the header text
        // "Address", and DisplayLabel.URL finds the column by that field name without regard to
        // case.
        model->setHeaderData(0, Qt::Horizontal, "url", kFieldNameRole);
        model->setHeaderData(0, Qt::Horizontal, "Address");
        model->setHeaderData(1, Qt::Horizontal, "Title");
        grid->setModel(model);
        layout->addWidget(grid);
        label = new QLabel("label");
        label->setObjectName("lLabel");
        layout->addWidget(label);
        // Another window it owns, with a component of the same name.
        other = new QDialog(this);
        otherLabel = new QLabel("other", other);
        otherLabel->setObjectName("lLabel");
    }
    QTabWidget* tabs;
    QWidget* page;
    QMenu* menu;
    QAction* item;
    DialogTitle* dialog;
    QTableView* grid;
    QStandardItemModel* model;
    QLabel* label;
    QDialog* other;
    QLabel* otherLabel;
};

TEST(ApplyLanguageFile, EveryKindOfComponent)
{
    SampleWindow window;
    // The section name comes from the class name, not from the object name "Sample", which is why
    // Q_OBJECT and the moc include are needed.
    ASSERT_EQ(WindowSection(&window), "SampleWindow");
    auto file = test::MakeTempDir("lng") / "Sample.lng";
    // Title.lLabel and Caption.DBGrid name texts those components do not take, and the checks
    // below show the label keeps the text from Caption.lLabel.
    test::WriteFile(file, "[SampleWindow]\nCaption=Window\\nCaption\nCaption.tsPage=Page\nHint.tsPage=Page hint\n"
                          "Caption.mnItem=Item\nHint.mnItem=Item hint\nTitle.dlgOpen=Open it\\nnow\n"
                          "DisplayLabel.URL=Link\nCaption.lLabel=Label\nHint.lLabel=a\\nb\nTitle.lLabel=ignored\n"
                          "Caption.DBGrid=ignored\n");
    ApplyLanguageFile(&window, file.string());
    EXPECT_EQ(window.windowTitle(), "Window\\nCaption") << "the window's own caption keeps \\n";
    EXPECT_EQ(window.tabs->tabText(0), "Page");
    EXPECT_EQ(window.tabs->tabToolTip(0), "Page hint");
    EXPECT_EQ(window.item->text(), "Item");
    EXPECT_EQ(window.item->toolTip(), "Item hint");
    // A dialog title gets "\r\n", while the label's hint below gets a plain "\n".
    EXPECT_EQ(window.dialog->title(), "Open it\r\nnow");
    EXPECT_EQ(window.model->headerData(0, Qt::Horizontal).toString(), "Link");
    // Column 1 has no DisplayLabel entry, so its header stays as designed.
    EXPECT_EQ(window.model->headerData(1, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(window.label->text(), "Label");
    EXPECT_EQ(window.label->toolTip(), "a\nb");
    // Only the window's own components change, not those of windows it owns.
    EXPECT_EQ(window.otherLabel->text(), "other") << "another window's component";
}

TEST(ApplyLanguageFile, MissingOrUnnamedFileChangesNothing)
{
    SampleWindow window;
    // An empty name and a missing file both leave every text as designed.
    ApplyLanguageFile(&window, "");
    ApplyLanguageFile(&window, (test::TestRoot() / "absent.lng").string());
    EXPECT_EQ(window.label->text(), "label");
    EXPECT_EQ(window.windowTitle(), "");
}

}  // namespace
}  // namespace tw

#include "LanguageTest.moc"
