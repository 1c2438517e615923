#pragma once
// Finding the window's widgets and commands by their component names, as
// the language files and the user address them.
#include "support/WorkHold.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QWidget>

namespace tw::test {

// The component `name` of `parent`, of type T; fails the test when missing.
template <typename T>
T* Child(const QObject& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << "no component " << name;
    return child;
}

// Carries out the command `name` of the action table, as its button, menu
// item or key would: only while it is enabled. False when it was not. Long
// work that the command starts has ended when it returns, unless the test
// asks to go on beside it (`waitForWork` false).
inline bool Trigger(const QObject& window, const char* name, bool waitForWork = true)
{
    QAction* action = Child<QAction>(window, name);
    if (!action || !action->isEnabled()) {
        ADD_FAILURE() << "command " << name << " is not enabled";
        return false;
    }
    action->trigger();
    if (waitForWork)
        WaitForWork(window);
    return true;
}

// Key presses that carry `utf8`'s letters, Cyrillic ones too, as a keyboard
// layout sends them.
inline void TypeText(QWidget* widget, const char* utf8)
{
    for (QChar letter : QString::fromUtf8(utf8)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace tw::test
