/*
 * Acts as an application-wide event filter that handles only wheel events reaching widgets of one
 * window. When the wheel is over the filter box or the grid, that control takes the focus and the
 * event passes on. The event is swallowed for combo boxes, spin boxes and tab bars that lack the
 * focus, and passes unchanged everywhere else. The filter is installed on construction and removed
 * on destruction.
 */
#include "app/WheelRouter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QWheelEvent>

namespace tw {
namespace {

bool reactsOnlyWithFocus(QWidget* widget)
{
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QTabBar*>(widget);
}

}  // namespace

WheelRouter::WheelRouter(QWidget* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }

WheelRouter::~WheelRouter() { qApp->removeEventFilter(this); }

// True when `receiver` lies in `target`; the target then takes the focus.
bool WheelRouter::focusUnderPointer(QWidget* target, QWidget* receiver)
{
    if (!target || (receiver != target && !target->isAncestorOf(receiver)))
        return false;
    if (!target->hasFocus() && !target->isAncestorOf(QApplication::focusWidget()))
        target->setFocus(Qt::MouseFocusReason);
    return true;
}

bool WheelRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver->window() != window_)
        return false;
    // Looked up by name on every event, so controls created or replaced later are found; a missing
    // one is null and focusUnderPointer returns false.
    auto* filter = window_->findChild<QWidget*>(QStringLiteral("eFilter"));
    auto* grid = window_->findChild<QWidget*>(QStringLiteral("DBGrid"));
    if (focusUnderPointer(filter, receiver) || focusUnderPointer(grid, receiver))
        return false;
    // Returning true drops the event. QDateEdit is a QAbstractSpinBox, so date pickers are
    // covered.
    return reactsOnlyWithFocus(receiver) && !receiver->hasFocus();
}

}  // namespace tw
