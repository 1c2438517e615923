#include "app/ActionTable.h"

#include "platform/CodePage.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include <cstring>

namespace tw {
namespace {

std::vector<ActionSpec> buildTable()
{
    using O = ActionOwner;
    return {
        // The Service tab.
        {"bRescan", "", Qt::WindowShortcut, O::Service},
        {"bStop", "", Qt::WindowShortcut, O::Service},
        {"bClear", "", Qt::WindowShortcut, O::Service},
        // The History tab's toolbar: Ctrl+F5 works while the tab is shown.
        {"bCheckQueue", "Ctrl+F5", Qt::WidgetWithChildrenShortcut, O::Service},
        // The tray menu.
        {"mnStayOnTop", "", Qt::WindowShortcut, O::Shell},
        {"mnCloseToTray", "", Qt::WindowShortcut, O::Shell},
        {"mnExit", "", Qt::WindowShortcut, O::Shell},
        {"mnBackupCache", "", Qt::WindowShortcut, O::Cache},
        {"mnRestoreCache", "", Qt::WindowShortcut, O::Cache},
        // The cache explorer: its keys work where its menus are.
        {"mnCopyCacheFileNameToClipBoard", "Ctrl+C", Qt::WidgetShortcut, O::Cache},
        {"mnCacheFileSelectAll", "Ctrl+A", Qt::WidgetShortcut, O::Cache},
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
    static const std::vector<ActionSpec> table = buildTable();
    return table;
}

const ActionSpec* FindAction(const char* objectName)
{
    for (const ActionSpec& spec : ActionTable())
        if (std::strcmp(spec.objectName, objectName) == 0)
            return &spec;
    return nullptr;
}

QAction* CreateAction(const char* objectName, QObject* owner, QWidget* scope)
{
    const ActionSpec* spec = FindAction(objectName);
    Q_ASSERT_X(spec, "CreateAction", objectName);
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(objectName));
    if (spec && *spec->defaultKey) {
        action->setShortcut(QKeySequence(QString::fromLatin1(spec->defaultKey)));
        action->setShortcutContext(spec->context);
        if (scope)
            scope->addAction(action);
    }
    return action;
}

QAction* CreateMenuItem(const char* objectName, const char* caption, QObject* owner, QWidget* menuOwner)
{
    QAction* action = CreateAction(objectName, owner, menuOwner);
    action->setText(toQt(cp(caption)));
    if (menuOwner)
        menuOwner->addAction(action);
    return action;
}

void BindButton(QAbstractButton* button, QAction* action)
{
    // Both carry the same name, so a language file gives both its text.
    action->setText(button->text());
    action->setToolTip(button->toolTip());
    QObject::connect(button, &QAbstractButton::clicked, action, [action] {
        if (action->isEnabled())
            action->trigger();
    });
    auto follow = [button, action] { button->setEnabled(action->isEnabled()); };
    QObject::connect(action, &QAction::changed, button, follow);
    follow();
}

}  // namespace tw
