#pragma once
// Every command of the window that has a menu item, a button or a key,
// declared once: its component name (also its key in the language files),
// its default key, where the key works, and the controller that carries it
// out. Controllers create their actions from this table; buttons and menu
// items trigger the action, and tests trigger commands by name.
#include <QKeySequence>

#include <vector>

class QAbstractButton;
class QAction;
class QObject;
class QWidget;

namespace tw {

enum class ActionOwner { Shell, Service, History, List, Settings, Cache, Viewer, Layout };

// Where a key works. `Focus` keys are the shortcuts of the focused control's
// menu and win over the others; the rest are seen by the main window before
// the focused control, which still receives them afterwards.
enum class KeyPlace {
    Focus,                  // the control (and its children) in `context`
    MainWindow,             // any control of the main window but the page
    HistoryTab,             // while the "История" tab is shown
    HistoryTabWithBrowser,  // the same, while the embedded browser exists
    MainAndViewSettings,    // the main window and "Внешний вид"
};

struct ActionSpec {
    const char* objectName;
    const char* defaultKey;  // empty: no key
    Qt::ShortcutContext context;
    ActionOwner owner;
    const char* caption = "";  // its menu text, where the table gives it
    bool checkable = false;
    KeyPlace place = KeyPlace::Focus;
};

const std::vector<ActionSpec>& ActionTable();
const ActionSpec* FindAction(const char* objectName);
// The window key of `place` pressed as `key` with exactly `modifiers`
// (keypad digits are not the main keyboard's); null when none.
const ActionSpec* FindWindowKey(int key, Qt::KeyboardModifiers modifiers, bool inViewSettings);

// The action declared under `objectName`, created as a component of
// `owner` with its key (active in `scope` and its children when the context
// says so).
QAction* CreateAction(const char* objectName, QObject* owner, QWidget* scope = nullptr);

// A menu item of `menuOwner`'s context menu (null: a command without a
// menu of its own here): the action with its built-in caption (UTF-8), shown
// in that menu and with its key working there.
QAction* CreateMenuItem(const char* objectName, const char* caption, QObject* owner, QWidget* menuOwner);

// A button carries out the action: a click triggers it, and the button is
// enabled exactly when the action is. Whether it is shown is the owner's
// choice (a hidden button's key still works).
void BindButton(QAbstractButton* button, QAction* action);

}  // namespace tw
