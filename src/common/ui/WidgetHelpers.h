#pragma once
// Small helpers every window part shares.
#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <QStyle>

namespace tw {

// Gives a widget or action the component name that language files and
// tests address it by.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The style's standard icon on a button. The style reads it from an image
// file, and Qt's first image read loads every image-format plug-in: the
// buttons get their icons once the window has painted.
inline void SetStandardIcon(QAbstractButton* button, QStyle::StandardPixmap icon)
{
    button->setIcon(button->style()->standardIcon(icon));
}

// The wait cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace tw
