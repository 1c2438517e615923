#include "app/ActionTable.h"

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
        // The browser half of the History tab: F5 works while the tab is
        // shown; the address bar's and the status bar's menus while their
        // control has the focus.
        {"bRefresh", "F5", Qt::WidgetWithChildrenShortcut, O::Viewer},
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
