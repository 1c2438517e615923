// Tracewood: a searchable history of the pages in a caching proxy's cache.
// The program reads no arguments of its own.
#include "app/RunProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tracewood"));
    // The window hides into the tray, and a box closed while it is hidden
    // must not end the program: only closing the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    return tw::RunProgram();
}
