#pragma once
// The program's icon in the notification area, present from the window's
// first paint while the program runs, with the tray menu. A left click and the menu items are
// reported to the main window, which owns the window-state rules.
#include "ingest/ErrorLog.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tw {

// It also shows the balloons of logged failures.
class TrayIcon : public QObject, public ErrorBalloon {
    Q_OBJECT

public:
    // The menu and its items become components of `owner` (the main
    // window), so that its language section can name them.
    explicit TrayIcon(QWidget* owner);

    // Puts the icon into the tray (once the window has painted first) and
    // shows the balloons that waited for it.
    void showInTray();
    bool inTray() const { return inTray_; }

    // Whether the desktop has a notification area to hide the window into.
    static bool Available();
    // The program's icon (compiled in), drawn at the sizes trays and title
    // bars ask for.
    static QIcon ProgramIcon();

    void setHint(const std::string& text);
    QString hint() const;
    // An information balloon without a title, for 10 seconds.
    void showBalloon(const std::string& text);
    // An error balloon with a title, for 10 seconds.
    void showErrorBalloon(const std::string& title, const std::string& text) override;

    QSystemTrayIcon* icon() { return icon_; }

    QMenu* menuTray = nullptr;
    QAction* mnStayOnTop = nullptr;
    // The cache archive's commands; their owner connects them.
    QAction* mnBackupCache = nullptr;
    QAction* mnRestoreCache = nullptr;
    QAction* mnCloseToTray = nullptr;
    QAction* mnExit = nullptr;

signals:
    void clicked();

private:
    struct Balloon {
        QString title, text;
        QSystemTrayIcon::MessageIcon icon;
    };
    void showMessage(const Balloon& balloon);

    QSystemTrayIcon* icon_;
    bool inTray_ = false;
    std::vector<Balloon> waitingBalloons_;
};

}  // namespace tw
