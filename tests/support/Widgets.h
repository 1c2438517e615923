#pragma once
// Finding the window's widgets and commands by their component names, as
// the language files and the user address them.
#include <gtest/gtest.h>

#include <QAction>
#include <QObject>
#include <QString>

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
// item or key would: only while it is enabled. False when it was not.
inline bool Trigger(const QObject& window, const char* name)
{
    QAction* action = Child<QAction>(window, name);
    if (!action || !action->isEnabled()) {
        ADD_FAILURE() << "command " << name << " is not enabled";
        return false;
    }
    action->trigger();
    return true;
}

}  // namespace tw::test
