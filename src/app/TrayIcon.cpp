#include "app/TrayIcon.h"

#include "app/ActionTable.h"

#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include <utility>

namespace tw {
namespace {

constexpr int kBalloonMilliseconds = 10000;

// The tray allows titles of 63 and texts of 255 characters at most.
constexpr int kBalloonTitleLimit = 63;
constexpr int kBalloonTextLimit = 255;

QString cut(const std::string& text, int limit) { return uiText(text).left(limit); }

QAction* menuItem(QMenu* menu, const char* name, const char* caption, bool checkable)
{
    QAction* action = CreateAction(name, menu);
    action->setText(toQt(cp(caption)));
    action->setCheckable(checkable);
    menu->addAction(action);
    return action;
}

bool isHeadlessPlatform()
{
    QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

TrayIcon::TrayIcon(QWidget* owner) : QObject(owner), icon_(new QSystemTrayIcon(this))
{
    setObjectName(QStringLiteral("TrayIcon"));
    menuTray = new QMenu(owner);
    menuTray->setObjectName(QStringLiteral("menuTray"));
    mnStayOnTop = menuItem(menuTray, "mnStayOnTop", "Поверх всех окон", true);
    mnBackupCache = menuItem(menuTray, "mnBackupCache", "Сохранить кэш в упакованный архив", false);
    mnRestoreCache = menuItem(menuTray, "mnRestoreCache", "Обновить кэш из упакованного архива", false);
    mnCloseToTray = menuItem(menuTray, "mnCloseToTray", "Сворачивать вместо закрытия", true);
    menuTray->addSeparator();
    mnExit = menuItem(menuTray, "mnExit", "Выход", false);

    icon_->setContextMenu(menuTray);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
}

// Platforms without any desktop (offscreen, minimal) have no place for the
// icon; Qt would only warn about it.
void TrayIcon::showInTray()
{
    if (std::exchange(inTray_, true))
        return;
    icon_->setIcon(ProgramIcon());
    if (!isHeadlessPlatform())
        icon_->show();
    for (const Balloon& balloon : std::exchange(waitingBalloons_, {}))
        showMessage(balloon);
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Qt's SVG icon engine draws the picture at each size a tray or title bar
// asks for, when it asks.
QIcon TrayIcon::ProgramIcon() { return QIcon(QStringLiteral(":/icons/tracewood.svg")); }

void TrayIcon::setHint(const std::string& text) { icon_->setToolTip(uiText(text)); }

QString TrayIcon::hint() const { return icon_->toolTip(); }

void TrayIcon::showBalloon(const std::string& text)
{
    showMessage({QString(), cut(text, kBalloonTextLimit), QSystemTrayIcon::Information});
}

// The worker logs too: the balloon is shown on the window's thread.
void TrayIcon::showErrorBalloon(const std::string& title, const std::string& text)
{
    QMetaObject::invokeMethod(this, [this, title, text] {
        showMessage({cut(title, kBalloonTitleLimit), cut(text, kBalloonTextLimit), QSystemTrayIcon::Critical});
    });
}

// A balloon asked for before the icon is in the tray waits for it.
void TrayIcon::showMessage(const Balloon& balloon)
{
    if (!inTray_) {
        waitingBalloons_.push_back(balloon);
        return;
    }
    icon_->showMessage(balloon.title, balloon.text, balloon.icon, kBalloonMilliseconds);
}

}  // namespace tw
