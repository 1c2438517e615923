#include "app/KeyRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tw {

KeyRouter::KeyRouter(QWidget* window, QWidget* viewSettings)
    : QObject(window), window_(window), viewSettings_(viewSettings)
{
    qApp->installEventFilter(this);
}

KeyRouter::~KeyRouter() { qApp->removeEventFilter(this); }

// A key press travels from the focused control up through its parents as
// long as each one leaves it unaccepted; it is handled once, where it
// starts (a release ends the press). Keys of popups and modal dialogs
// belong to those windows.
bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease)
        lastEvent_ = nullptr;
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    bool passedUp = event == lastEvent_ && lastReceiver_ && receiver->isAncestorOf(lastReceiver_);
    lastEvent_ = event;
    lastReceiver_ = receiver;
    if (passedUp)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys the page leaves unused come back to the browser's parent; they
    // are still the page's.
    bool pageKey = inPage && (inPage(receiver) || inPage(QApplication::focusWidget()));
    if (receiver->window() == window_ && !pageKey)
        FormKeyDown(key->key(), key->modifiers());
    else if (receiver->window() == viewSettings_)
        ViewSettingsKeyDown(key->key(), key->modifiers());
    return false;
}

void KeyRouter::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier)
        for (const auto& stop : escapeStops_)
            if (stop())
                return;
    if (const ActionSpec* spec = FindWindowKey(key, modifiers, false))
        run(*spec);
}

void KeyRouter::ViewSettingsKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (const ActionSpec* spec = FindWindowKey(key, modifiers, true))
        run(*spec);
}

// The command runs once the key has reached the control, from the event
// loop: a dialog it opens cannot hold the key press half-delivered.
void KeyRouter::run(const ActionSpec& spec)
{
    if (placeActive && !placeActive(spec.place))
        return;
    QPointer<QAction> action = window_->findChild<QAction*>(QString::fromLatin1(spec.objectName));
    QMetaObject::invokeMethod(
        this,
        [action] {
            if (action && action->isEnabled())
                action->trigger();
        },
        Qt::QueuedConnection);
}

}  // namespace tw
