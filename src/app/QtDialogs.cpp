/*
 * Shows the program's message boxes and file and directory choosers through QMessageBox and
 * QFileDialog, taking and giving std::string. Each box is parented to the active window. The text
 * of a message or notice also goes to the error output. A cancelled chooser gives an empty
 * optional.
 */
#include "app/QtDialogs.h"

#include "platform/CodePage.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>

namespace tw {
namespace {

// With no active window this gives null, and the dialog opens without a parent.
QWidget* parentWindow() { return QApplication::activeWindow(); }

// A box's text also goes to the error output, for the session's log: a box
// that opens where nobody looks (a start-up without a desktop, a window on
// another screen) still leaves a trace.
void logShown(const std::string& text)
{
    // simplified() folds line breaks and runs of spaces, so each box leaves one log line.
    std::string line = toQt(text).simplified().toStdString();
    std::fprintf(stderr, "tracewood: %s\n", line.c_str());
    std::fflush(stderr);
}

std::optional<std::string> chosen(const QString& path)
{
    // Qt returns an empty path when the user cancels.
    return path.isEmpty() ? std::nullopt : std::optional<std::string>(fromQt(path));
}

}  // namespace

void QtDialogs::showMessage(const std::string& text)
{
    logShown(text);
    QMessageBox::warning(parentWindow(), QStringLiteral("Tracewood"), toQt(text), QMessageBox::Ok);
}

void QtDialogs::showNotice(const std::string& text)
{
    logShown(text);
    QMessageBox box(QMessageBox::NoIcon, QString(), toQt(text), QMessageBox::Ok, parentWindow());
    box.exec();
}

bool QtDialogs::askYesNo(const std::string& title, const std::string& text)
{
    // Yes is the default button; No or closing the box gives false.
    return QMessageBox::question(parentWindow(), toQt(title), toQt(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtDialogs::chooseDirectory(const std::string& title, const std::string& start)
{
    return chosen(QFileDialog::getExistingDirectory(parentWindow(), toQt(title), toQt(start)));
}

std::optional<std::string> QtDialogs::chooseOpenFile(const std::string& title, const std::string& start,
                                                     const std::string& filter)
{
    return chosen(QFileDialog::getOpenFileName(parentWindow(), toQt(title), toQt(start), toQt(filter)));
}

std::optional<std::string> QtDialogs::chooseSaveFile(const std::string& title, const std::string& start,
                                                     const std::string& filter)
{
    return chosen(QFileDialog::getSaveFileName(parentWindow(), toQt(title), toQt(start), toQt(filter)));
}

}  // namespace tw
