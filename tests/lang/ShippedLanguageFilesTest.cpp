// The language files that ship with the program: complete catalogues, item
// lists and texts, and only names of components that exist.
#include "app/LayoutController.h"
#include "app/TViewSettings.h"
#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/ApplyLanguageFile.h"
#include "lang/ui/TConfirm.h"
#include "platform/CodePage.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"
#include "LanguageFixture.h"
#include "support/Fixtures.h"

#include <sstream>
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include <map>
#include <set>
#include <strings.h>

namespace tw {
namespace {

using test::Cp;

// Checks the shipped .lng files in the source tree's lang folder against the program itself. Each
// file must be copied next to the binary, define every registered message and a two-entry item
// list for each item-list key, use its expected byte encoding, and name only components, display
// fields or registered keys that exist in the windows it addresses. The helpers gather every
// caption, hint and radio-group item list of a live window into a map keyed as the files key them
// ("Caption", "Caption.<name>", "Hint.<name>", "Items.<name>"). Tests compare these maps before
// and after a file is loaded, or against the keys a file defines.
const std::filesystem::path kSourceLanguages = std::filesystem::path(TRACEWOOD_SOURCE_DIR) / "lang";
// These two names are the only languages checked; every test loops over this array or names one of
// them.
const char* const kShipped[] = {"English", "Russian"};

// The length check comes first, so strncasecmp compares only when the text is at least as long as
// the prefix.
bool startsWithNoCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The main window's keys that need no component behind them: any entry of the message catalogue or
// of the item-list keys, matched ignoring case by a linear scan.
bool isRegisteredKey(const std::string& key)
{
    for (std::string_view k : MessageCatalogue::kKeys)
        if (upperCase(key) == upperCase(k))
            return true;
    for (std::string_view k : kItemListKeys)
        if (upperCase(key) == upperCase(k))
            return true;
    return false;
}

// The visible caption of a component, where it has one.
QString captionOf(QObject* component)
{
    // A widget whose grandparent is a tab widget is taken as a tab page, its parent being the tab
    // widget's page stack. It then reports the tab's text. This test runs before the button and
    // label checks, so a tab page never reports a text of its own.
    auto* widget = qobject_cast<QWidget*>(component);
    auto* stack = widget ? widget->parentWidget() : nullptr;
    if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
        return tabs->tabText(tabs->indexOf(widget));
    if (auto* button = qobject_cast<QAbstractButton*>(component))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(component))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(component))
        return group->title();
    if (auto* action = qobject_cast<QAction*>(component))
        return action->text();
    if (auto* menu = qobject_cast<QMenu*>(component))
        return menu->title();
    // Any other kind of component gives an empty caption, which textsOf still stores under its
    // key.
    return {};
}

// Widgets report their tool tip, and actions report theirs as described below; any other component
// gives an empty hint.
QString hintOf(QObject* component)
{
    if (auto* widget = qobject_cast<QWidget*>(component))
        return widget->toolTip();
    // A menu item without a hint of its own shows its caption as the hint.
    if (auto* action = qobject_cast<QAction*>(component))
        return action->toolTip() == action->text() ? QString() : action->toolTip();
    return {};
}

// Every caption, hint and item list of a window, by key.
std::map<std::string, QString> textsOf(QWidget* window, SettingsPage* page)
{
    std::map<std::string, QString> texts;
    // The window's own title goes under the bare key "Caption", the key the files use for a window
    // title.
    texts["Caption"] = window->windowTitle();
    // Each owned component adds one Caption and one Hint entry, empty when it has none. A later
    // component with the same object name overwrites the earlier one's entries.
    for (QObject* component : OwnedComponents(window)) {
        std::string name = fromQt(component->objectName());
        texts["Caption." + name] = captionOf(component);
        texts["Hint." + name] = hintOf(component);
    }
    // Item lists are gathered only when a settings page is passed. The five radio groups are
    // listed by hand, and each list is joined with '|' under "Items.<object name>".
    if (page)
        for (RadioGroup* group : {page->rgCheckQueue, page->rgUserAgent, page->rgFilterMode, page->rgCloseToTray,
                                  page->rgAutoLowPriority}) {
            QStringList items;
            for (const std::string& item : group->items())
                items << toQt(item);
            texts["Items." + fromQt(group->objectName())] = items.join('|');
        }
    return texts;
}

// Adds a loader that reads the copies in the source tree, not those next to the binary.
class ShippedLanguageFiles : public test::LanguageFixture {
protected:
    // A failed load is recorded as a failure tagged with the file name, but the file object is
    // still returned, so the calling test goes on.
    LanguageFile load(const char* name)
    {
        LanguageFile file;
        EXPECT_TRUE(file.load((kSourceLanguages / (std::string(name) + ".lng")).string())) << name;
        return file;
    }
};

// Byte-for-byte comparison of each copy beside the binary with its source file; a stale copy in
// the build folder fails here.
TEST_F(ShippedLanguageFiles, LieBesideTheProgram)
{
    for (const char* name : kShipped)
        EXPECT_EQ(test::ReadFile(test::BinDir() / (std::string(name) + ".lng")),
                  test::ReadFile(kSourceLanguages / (std::string(name) + ".lng")))
            << name;
}

// Each catalogue key needs non-empty text in the main section, each item-list key exactly two
// items, and the confirm window a caption.
TEST_F(ShippedLanguageFiles, DefineEveryMessageAndItemList)
{
    for (const char* name : kShipped) {
        SCOPED_TRACE(name);
        LanguageFile file = load(name);
        for (std::string_view key : MessageCatalogue::kKeys) {
            auto text = file.text(kMainSection, key);
            EXPECT_TRUE(text && !text->empty()) << key;
        }
        for (std::string_view key : kItemListKeys) {
            auto items = file.items(kMainSection, key);
            // ASSERT ends the test at the first missing list, because size() on the next line
            // would read an empty optional.
            ASSERT_TRUE(items) << key;
            EXPECT_EQ(items->size(), 2u) << key;
        }
        EXPECT_TRUE(file.caption("TConfirm"));
    }
}

// Every message of the English interface is English: no byte of another
// alphabet (a Russian text pasted in by mistake) in the whole file.
TEST_F(ShippedLanguageFiles, EnglishIsPlainAscii)
{
    std::string bytes = test::ReadFile(kSourceLanguages / "English.lng");
    // Any byte above 127 lies outside ASCII; the message reports the offset of the first one.
    auto foreign = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    EXPECT_EQ(foreign, bytes.end()) << "at byte " << (foreign - bytes.begin());
}

TEST_F(ShippedLanguageFiles, RussianIsWindows1251)
{
    std::string bytes = test::ReadFile(kSourceLanguages / "Russian.lng");
    // Fails if the byte pair the message calls UTF-8 Cyrillic appears anywhere. The next line
    // requires one known word in its CP1251 bytes.
    EXPECT_EQ(bytes.find("\xD0\x98"), std::string::npos) << "UTF-8 Cyrillic found";
    EXPECT_NE(bytes.find(CodePage("CP1251").fromUtf8("Настройки")), std::string::npos);
}

// Each "<Property>.<name>" key names a component of its window that has
// that property; the main window's other keys are the registered ones.
TEST_F(ShippedLanguageFiles, NameOnlyComponentsThatExist)
{
    test::MakeDatabase(data);  // the grid's columns exist with a database
    TMain window;
    // The test stops here if the database did not open, since every DisplayLabel and DisplayHint
    // key would then fail.
    ASSERT_TRUE(window.database().isOpen());
    struct Section {
        const char* name;
        QWidget* window;
    };
    for (const char* file : kShipped) {
        LanguageFile lng = load(file);
        // Registered keys are allowed only in the main window's section; the confirm window's keys
        // must all name its components.
        for (const Section& section : {Section{"TMain", &window}, Section{"TConfirm", window.confirmWindow()}}) {
            std::vector<QObject*> components = OwnedComponents(section.window);
            std::vector<std::string> fields = DisplayFieldNames(section.window);
            // Every key of the section, as the ini file holds it, is checked.
            for (const std::string& key : lng.ini().keys(section.name)) {
                SCOPED_TRACE(std::string(file) + " [" + section.name + "] " + key);
                // The bare Caption key is the window title. Skipping it and the registered keys
                // leaves only "<Property>.<name>" keys.
                if (upperCase(key) == "CAPTION" || (section.window == &window && isRegisteredKey(key)))
                    continue;
                size_t dot = key.find('.');
                // A key with no dot cannot name a component, so it fails and ends the whole test.
                ASSERT_NE(dot, std::string::npos);
                std::string property = key.substr(0, dot), name = key.substr(dot + 1);
                bool found = false;
                // DisplayLabel and DisplayHint keys name grid display fields rather than
                // components. For example, DisplayHint.X passes when any display field is named x
                // in any case.
                if (upperCase(property) == "DISPLAYLABEL" || upperCase(property) == "DISPLAYHINT") {
                    for (const std::string& field : fields)
                        found = found || upperCase(field) == upperCase(name);
                } else {
                    // Other properties need a component whose object name matches ignoring case
                    // and for which HasLanguageProperty accepts the property. A matching name
                    // alone is not enough.
                    for (QObject* c : components)
                        found = found || (upperCase(fromQt(c->objectName())) == upperCase(name) &&
                                          HasLanguageProperty(c, property));
                }
                EXPECT_TRUE(found) << "no component with this property";
            }
        }
    }
}

// English.lng replaces every caption and hint that has words in it.
TEST_F(ShippedLanguageFiles, EnglishCoversEveryCaptionAndHint)
{
    // Three windows are checked against their sections. No settings page is passed, so no item
    // lists are gathered.
    TMain window;
    LanguageFile english = load("English");
    for (auto [window_, section] : {std::pair<QWidget*, const char*>{&window, "TMain"},
                                    std::pair<QWidget*, const char*>{window.confirmWindow(), "TConfirm"},
                                    std::pair<QWidget*, const char*>{window.layout().viewSettings(), "TViewSettings"}}) {
        for (const auto& [key, text] : textsOf(window_, nullptr)) {
            // A text has words if it holds a Latin or Cyrillic letter; empty texts and texts of
            // digits or punctuation alone need no entry.
            bool hasWords = text.contains(QRegularExpression("[A-Za-z\\x{0400}-\\x{04FF}]"));
            if (!hasWords || startsWithNoCase(key, "Items."))
                continue;
            // The window title is looked up through caption(section), every other key through
            // text(section, key).
            bool present = key == "Caption" ? english.caption(section).has_value() : english.text(section, key).has_value();
            EXPECT_TRUE(present) << section << " " << key << " = " << text.toStdString();
        }
    }
}

// Loading Russian.lng changes no designed text: the file and the program
// say the same.
TEST_F(ShippedLanguageFiles, RussianMatchesTheBuiltInTexts)
{
    TMain window;
    // Texts read before any language file is loaded are the designed ones the file must reproduce.
    auto before = textsOf(&window, window.settingsPage());
    auto confirmBefore = textsOf(window.confirmWindow(), nullptr);
    auto viewBefore = textsOf(window.layout().viewSettings(), nullptr);
    // The file goes into the fixture's bin folder. The settings then point BinPath (with a
    // trailing slash) there and select the first and only language before LoadLanguage reads it.
    std::filesystem::copy_file(kSourceLanguages / "Russian.lng", bin / "Russian.lng");
    window.settings().BinPath = bin.string() + "/";
    window.settings().Languages = {"Russian"};
    window.settings().Language = 0;
    window.LoadLanguage();
    // Checks that one message really changed, so the equal texts below cannot come from a load
    // that did nothing.
    EXPECT_EQ(Msg("Msg.Error2"), Cp("Ошибка"));
    auto after = textsOf(&window, window.settingsPage());
    // Only keys present before the load are compared. after[key] inserts an empty text for a key
    // that disappeared, which then fails.
    for (const auto& [key, text] : before)
        EXPECT_EQ(after[key].toStdString(), text.toStdString()) << key;
    auto confirmAfter = textsOf(window.confirmWindow(), nullptr);
    for (const auto& [key, text] : confirmBefore)
        EXPECT_EQ(confirmAfter[key].toStdString(), text.toStdString()) << "TConfirm " << key;
    auto viewAfter = textsOf(window.layout().viewSettings(), nullptr);
    for (const auto& [key, text] : viewBefore)
        EXPECT_EQ(viewAfter[key].toStdString(), text.toStdString()) << "TViewSettings " << key;
}

// A language chosen after another gives back every text the other one
// changed: the two files name the same keys.
TEST_F(ShippedLanguageFiles, RussianNamesEveryKeyThatEnglishChanges)
{
    // Reads keys from the raw file text, not through LanguageFile. A trailing CR is stripped, and
    // a line starting with '[' becomes the current section. Any other line with '=' gives the
    // section header, a space and the lower-cased text before '='. For example, "Hint.btOk=OK"
    // under "[TMain]" gives "[TMain] hint.btok".
    auto keysOf = [](const char* name) {
        std::set<std::string> keys;
        std::string section;
        std::istringstream lines(test::ReadFile(kSourceLanguages / (std::string(name) + ".lng")));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line.front() == '[')
                section = line;
            else if (size_t equals = line.find('='); equals != std::string::npos)
                keys.insert(section + " " + QString::fromStdString(line.substr(0, equals)).toLower().toStdString());
        }
        return keys;
    };
    std::set<std::string> russian = keysOf("Russian");
    // The check runs one way only: Russian may name keys that English does not.
    for (const std::string& key : keysOf("English"))
        EXPECT_TRUE(russian.count(key)) << key;
}

TEST_F(ShippedLanguageFiles, EnglishChangesTheWindows)
{
    // The file is copied before the window is built and LoadLanguage is never called, so the
    // window must take English up while it is constructed.
    std::filesystem::copy_file(kSourceLanguages / "English.lng", bin / "English.lng");
    TMain window;
    EXPECT_EQ(window.PageControl->tabText(2), "Settings");
    EXPECT_EQ(window.settingsPage()->rgCloseToTray->items(), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(window.confirmWindow()->Button1->text(), "Yes");
    EXPECT_EQ(window.layout().viewSettings()->windowTitle(), "Appearance");
    EXPECT_EQ(window.layout().viewSettings()->cbSwitchWebBrowser->text(), "Built-in browser");
    EXPECT_EQ(Msg("Msg.NormalPriority"), "Priority: normal");
}

}  // namespace
}  // namespace tw
