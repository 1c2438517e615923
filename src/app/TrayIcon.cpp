#include "app/TrayIcon.h"

#include "app/ActionTable.h"

#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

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

// The picture compiled into the program, drawn at one size: sharp at every
// size a tray or title bar asks for.
QPixmap drawIcon(QSvgRenderer& picture, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.render(&painter);
    return pixmap;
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

    icon_->setIcon(ProgramIcon());
    icon_->setContextMenu(menuTray);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    // Platforms without any desktop (offscreen, minimal) have no place for
    // the icon; Qt would only warn about it.
    if (!isHeadlessPlatform())
        icon_->show();
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QIcon TrayIcon::ProgramIcon()
{
    QSvgRenderer picture(QStringLiteral(":/icons/tracewood.svg"));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(drawIcon(picture, size));
    return icon;
}

void TrayIcon::setHint(const std::string& text) { icon_->setToolTip(uiText(text)); }

QString TrayIcon::hint() const { return icon_->toolTip(); }

void TrayIcon::showBalloon(const std::string& text)
{
    icon_->showMessage(QString(), cut(text, kBalloonTextLimit), QSystemTrayIcon::Information, kBalloonMilliseconds);
}

// The worker logs too: the balloon is shown on the window's thread.
void TrayIcon::showErrorBalloon(const std::string& title, const std::string& text)
{
    QMetaObject::invokeMethod(this, [this, title, text] {
        icon_->showMessage(cut(title, kBalloonTitleLimit), cut(text, kBalloonTextLimit), QSystemTrayIcon::Critical,
                           kBalloonMilliseconds);
    });
}

}  // namespace tw
