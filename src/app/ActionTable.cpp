/*
 * Holds the window's command table and the helpers that turn its entries into QActions. buildTable
 * lists the commands; ActionTable builds that list on first use and keeps it for the whole run, so
 * the pointers that FindAction and FindWindowKey return stay valid. CreateAction and
 * CreateMenuItem look an entry up by name and give the new action its caption, its checkable state
 * and, for Focus entries with a key, a shortcut active in a scope widget. Keys of the other places
 * get no shortcut and are matched through FindWindowKey instead. BindButton ties a button to an
 * action made this way.
 */
#include "app/ActionTable.h"

#include "platform/CodePage.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include <cstring>

namespace tw {
namespace {

// A menu's key works while its control (or a child of it) has the focus.
constexpr Qt::ShortcutContext kLocal = Qt::WidgetWithChildrenShortcut;

// Entries are aggregate-initialised ActionSpec values, so an entry that gives only four fields has
// no caption, is not checkable and is a Focus entry. An empty key string means the action never
// gets a shortcut.
std::vector<ActionSpec> buildTable()
{
    using O = ActionOwner;
    // Table order matters: FindAction and FindWindowKey return the first match. Ctrl+S, for
    // example, belongs to both cbGroupBySite (a window key) and mnSaveMarked (a Focus key), and
    // only the first is ever returned by FindWindowKey.
    return {
        // The Service tab.
        {"bRescan", "", Qt::WindowShortcut, O::Service},
        {"bStop", "", Qt::WindowShortcut, O::Service},
        {"bClear", "", Qt::WindowShortcut, O::Service},
        // Keys the main window sees before its controls: Esc stops a mark
        // batch or hides the window; F4, F5 and Ctrl+F5 work on the History
        // tab; the view options also in "Внешний вид".
        {"HideToTray", "Esc", Qt::WindowShortcut, O::Shell, "", false, KeyPlace::MainWindow},
        {"bCheckQueue", "Ctrl+F5", Qt::WindowShortcut, O::Service, "", false, KeyPlace::HistoryTab},
        {"bRefresh", "F5", Qt::WindowShortcut, O::Viewer, "", false, KeyPlace::HistoryTabWithBrowser},
        {"SplitterMaximize", "F4", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::HistoryTabWithBrowser},
        {"cbShowUrl", "Ctrl+1", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbShowTitle", "Ctrl+2", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbShowDt", "Ctrl+3", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbShowMark", "Ctrl+4", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbDBGridHeightAlign", "Ctrl+5", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbShowDateRange", "Ctrl+D", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbSwitchWebBrowser", "Ctrl+H", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbCacheBrowser", "Ctrl+E", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        {"cbCacheFileAsText", "Ctrl+T", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        // In the grid, Ctrl+S is its menu's "Сохранить список помеченных".
        {"cbGroupBySite", "Ctrl+S", Qt::WindowShortcut, O::Layout, "", false, KeyPlace::MainAndViewSettings},
        // The browser half: the address bar's and the status bar's menus
        // work while their control has the focus.
        {"bPrev", "", Qt::WindowShortcut, O::Viewer},
        {"bNext", "", Qt::WindowShortcut, O::Viewer},
        {"bExternalBrowser", "", Qt::WindowShortcut, O::Viewer},
        {"mnOpenLinkByExternalBrowser", "", Qt::WidgetShortcut, O::Viewer},
        {"mnDeleteLinkFromRecently", "Ctrl+Del", Qt::WidgetShortcut, O::Viewer},
        {"mnClearAllRecently", "", Qt::WidgetShortcut, O::Viewer},
        {"mnCopyLinkToClipboard2", "Ctrl+C", Qt::WidgetShortcut, O::Viewer},
        {"mnCopyCacheFileNameByBrowserStatusBarToClipBoard", "Ctrl+C", Qt::WidgetShortcut, O::Viewer},
        {"mnOpenCacheFileAsLinkByExternalBrowser2", "", Qt::WidgetShortcut, O::Viewer},
        // The tray menu.
        {"mnStayOnTop", "", Qt::WindowShortcut, O::Shell},
        {"mnCloseToTray", "", Qt::WindowShortcut, O::Shell},
        {"mnExit", "", Qt::WindowShortcut, O::Shell},
        // The filter bar and its menu; Ctrl+Del works while the filter box
        // has the focus.
        {"bFiltering", "", Qt::WindowShortcut, O::List, "Фильтровать"},
        {"mnAddFilterToRecently", "", kLocal, O::List, "Добавить фильтр к списку запомненных"},
        {"mnDeleteFilterFromRecently", "Ctrl+Del", kLocal, O::List, "Удалить фильтр из списка запомненных"},
        {"mnClearAllRecentlyFilters", "", kLocal, O::List, "Очистить весь список запомненных фильтров"},
        // The menu of the stop picker sets the start date, and the other way
        // round; the ready ranges are in both.
        {"mnSetMinDate", "", kLocal, O::List, "Установить минимальную дату"},
        {"mnSetMaxDate", "", kLocal, O::List, "Установить максимальную дату"},
        {"mnSetToday", "", kLocal, O::List, "Установить сегодняшнюю дату"},
        {"mnSetDateRangeToday", "", kLocal, O::List, "Диапазон дат: сегодня"},
        {"mnSetDateRangeYesterday", "", kLocal, O::List, "Диапазон дат: вчера"},
        {"mnSetDateRangeLastWeek", "", kLocal, O::List, "Диапазон дат: за неделю"},
        {"mnSetDateRangeLastMonth", "", kLocal, O::List, "Диапазон дат: за месяц"},
        {"mnSetDateRangeBySelectedItems2", "", kLocal, O::List, "Диапазон дат: по выделенным web-страницам"},
        {"mnSetDateRangeByFilteredItems2", "", kLocal, O::List, "Диапазон дат: по отфильтрованным web-страницам"},
        {"mnClearDateRange", "", kLocal, O::List, "Очистить диапазон дат"},
        {"mnApplyDateRangeToCacheExplorer", "", kLocal, O::List, "Применить диапазон к проводнику каталогов кэша",
         true},
        {"mnSetMinDate2", "", kLocal, O::List, "Установить минимальную дату"},
        {"mnSetMaxDate2", "", kLocal, O::List, "Установить максимальную дату"},
        {"mnSetToday2", "", kLocal, O::List, "Установить сегодняшнюю дату"},
        {"mnSetDateRangeToday2", "", kLocal, O::List, "Диапазон дат: сегодня"},
        {"mnSetDateRangeYesterday2", "", kLocal, O::List, "Диапазон дат: вчера"},
        {"mnSetDateRangeLastWeek2", "", kLocal, O::List, "Диапазон дат: за неделю"},
        {"mnSetDateRangeLastMonth2", "", kLocal, O::List, "Диапазон дат: за месяц"},
        {"mnSetDateRangeBySelectedItems3", "", kLocal, O::List, "Диапазон дат: по выделенным web-страницам"},
        {"mnSetDateRangeByFilteredItems3", "", kLocal, O::List, "Диапазон дат: по отфильтрованным web-страницам"},
        {"mnClearDateRange2", "", kLocal, O::List, "Очистить диапазон дат"},
        {"mnApplyDateRangeToCacheExplorer2", "", kLocal, O::List, "Применить диапазон к проводнику каталогов кэша",
         true},
        // The grid's menu; its keys work while the grid has the focus.
        {"mnCopyLinkToClipboard", "Ctrl+C", kLocal, O::List, "Копировать адрес web-страницы в буфер обмена"},
        {"mnSetDateRangeBySelectedItems", "", kLocal, O::List, "Установить диапазон дат по выделенным web-страницам"},
        {"mnDeleteSelectedItemsFromHistory", "Ctrl+Del", kLocal, O::List,
         "Удалить выделенные web-страницы из истории посещений"},
        {"mnOpenSelectedItemsByExternalBrowser", "", kLocal, O::List, "Открыть выделенные web-страницы внешним браузером"},
        {"bExternalBrowser2", "", Qt::WindowShortcut, O::List},
        {"mnSelectAll", "Ctrl+A", kLocal, O::List, "Выделить все"},
        {"mnMark", "Ins", kLocal, O::List, "Отметить/Снять отметку"},
        {"mnMarkSelected", "", kLocal, O::List, "Отметить выделенные"},
        {"mnUnMarkSelected", "", kLocal, O::List, "Снять отметку с выделенных"},
        {"mnShowMarkedOnly", "", kLocal, O::List, "Показать только помеченные", true},
        {"mnShowUnMarkedOnly", "", kLocal, O::List, "Показать только непомеченные", true},
        {"mnSaveMarked", "Ctrl+S", kLocal, O::List, "Сохранить список помеченных"},
        {"mnLoadMarked", "Ctrl+L", kLocal, O::List, "Загрузить список помеченных"},
        {"mnBackupCache", "", Qt::WindowShortcut, O::Cache},
        {"mnRestoreCache", "", Qt::WindowShortcut, O::Cache},
        // The cache explorer: its keys work where its menus are.
        {"mnCopyCacheFileNameToClipBoard", "Ctrl+C", Qt::WidgetShortcut, O::Cache},
        {"mnCacheFileSelectAll", "Ctrl+A", Qt::WidgetShortcut, O::Cache},
        {"mnOpenCacheFileByExternalBrowser", "", Qt::WidgetShortcut, O::Cache},
        {"mnOpenCacheFileAsLinkByExternalBrowser", "", Qt::WidgetShortcut, O::Cache},
        {"mnRenameCacheFile", "F2", Qt::WidgetShortcut, O::Cache},
        {"mnDeleteFileFromCache", "Del", Qt::WidgetShortcut, O::Cache},
        {"mnCopyCacheDirectoryNameToClipboard", "Ctrl+C", Qt::WidgetShortcut, O::Cache},
        {"mnOpenCacheDirectoryByWindowsExplorer", "", Qt::WidgetShortcut, O::Cache},
        {"mnDeleteCacheDirectory", "Del", Qt::WidgetShortcut, O::Cache},
        {"mnDeleteFileFromCacheByBrowserStatusBar", "Del", Qt::WidgetShortcut, O::Cache},
        // Cache commands of the grid and of the address bar.
        {"mnGoToFileInCacheExplorer", "Ctrl+G", Qt::WidgetShortcut, O::Cache},
        {"mnGoToFileInCacheExplorer2", "Ctrl+G", Qt::WidgetWithChildrenShortcut, O::Cache},
        {"mnDeleteSelectedItemsFromCache", "Del", Qt::WidgetShortcut, O::Cache},
        {"mnRestoreSelectedItemFromCompressedBackup", "Ctrl+B", Qt::WidgetShortcut, O::Cache},
        {"ToolButton1", "", Qt::WindowShortcut, O::Cache},
    };
}

}  // namespace

const std::vector<ActionSpec>& ActionTable()
{
    // A function-local static is built on the first call, once, even if threads race, and lives
    // until the program ends.
    static const std::vector<ActionSpec> table = buildTable();
    return table;
}

const ActionSpec* FindAction(const char* objectName)
{
    // A linear scan with strcmp, so names compare by content; an unknown name yields null.
    for (const ActionSpec& spec : ActionTable())
        if (std::strcmp(spec.objectName, objectName) == 0)
            return &spec;
    return nullptr;
}

// Pressing Ctrl+3 gives ControlModifier with Key_3, which equals the first key of "Ctrl+3" and
// returns cbShowDt. A keypad 3 also carries KeypadModifier and matches nothing.
const ActionSpec* FindWindowKey(int key, Qt::KeyboardModifiers modifiers, bool inViewSettings)
{
    // The pressed key and its exact modifier set become one combination, so extra modifiers such
    // as Shift prevent a match.
    QKeyCombination pressed(modifiers, static_cast<Qt::Key>(key));
    for (const ActionSpec& spec : ActionTable()) {
        // Focus entries are never window keys. While the view settings are open, only
        // MainAndViewSettings entries count. The HistoryTab places are returned without any check
        // of the tab, and the caller reads spec->place for that.
        if (spec.place == KeyPlace::Focus || (inViewSettings && spec.place != KeyPlace::MainAndViewSettings))
            continue;
        // Only the first key of the stored sequence is compared; every key in the table is a
        // single combination.
        if (QKeySequence(QString::fromLatin1(spec.defaultKey))[0] == pressed)
            return &spec;
    }
    return nullptr;
}

QAction* CreateAction(const char* objectName, QObject* owner, QWidget* scope)
{
    const ActionSpec* spec = FindAction(objectName);
    // An unknown name stops builds with assertions enabled. Otherwise the action is still made,
    // carrying only its object name, and the spec checks below skip everything else.
    Q_ASSERT_X(spec, "CreateAction", objectName);
    // The owner parents the action and so deletes it.
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(objectName));
    // An empty table caption leaves the text unset, so a caller such as CreateMenuItem or
    // BindButton can supply it.
    if (spec && *spec->caption)
        action->setText(toQt(cp(spec->caption)));
    if (spec)
        action->setCheckable(spec->checkable);
    // The main window's own keys are matched by its key handler, not by a
    // shortcut that would keep them from the focused control.
    if (spec && *spec->defaultKey && spec->place == KeyPlace::Focus) {
        // Only Focus entries that have a key reach this point. A window-place key set as a
        // shortcut would take the key before the focused control, which the main window's handler
        // is meant to see afterwards.
        action->setShortcut(QKeySequence(QString::fromLatin1(spec->defaultKey)));
        action->setShortcutContext(spec->context);
        // Without a scope, the shortcut is set but the action sits in no widget, so the key does
        // not fire.
        if (scope)
            scope->addAction(action);
    }
    return action;
}

QAction* CreateMenuItem(const char* objectName, const char* caption, QObject* owner, QWidget* menuOwner)
{
    QAction* action = CreateAction(objectName, owner, menuOwner);
    // The caption passed here replaces any caption from the table.
    action->setText(toQt(cp(caption)));
    // When CreateAction already added the action to menuOwner as its shortcut scope, adding it
    // again moves it to the end rather than listing it twice, which is Qt's rule for a widget's
    // actions.
    if (menuOwner)
        menuOwner->addAction(action);
    return action;
}

void BindButton(QAbstractButton* button, QAction* action)
{
    // Both carry the same name, so a language file gives both its text.
    action->setText(button->text());
    // The action takes its text and tooltip from the button, so the two show the same words.
    action->setToolTip(button->toolTip());
    // A click on a button that is still enabled does nothing if the action is disabled; this
    // guards against the two getting out of step between signals.
    QObject::connect(button, &QAbstractButton::clicked, action, [action] {
        if (action->isEnabled())
            action->trigger();
    });
    auto follow = [button, action] { button->setEnabled(action->isEnabled()); };
    // QAction::changed fires on any property change, including enabled, and the button copies only
    // the enabled state. Tying the connection to the button ends it when the button is deleted.
    QObject::connect(action, &QAction::changed, button, follow);
    // The initial call makes the button match the action's current state before any change
    // arrives.
    follow();
}

}  // namespace tw
