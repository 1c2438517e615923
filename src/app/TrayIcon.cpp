#include "app/TrayIcon.h"

#include "app/ActionTable.h"

#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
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

// Growth rings on a dark green disc with a bright trace through them: a
// record of where one has been.
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QRectF disc(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    p.setPen(QPen(QColor(0x1f, 0x3d, 0x24), s / 16.0));
    p.setBrush(QColor(0x3e, 0x7a, 0x3c));
    p.drawEllipse(disc);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xd9, 0xc4, 0x8a), std::max(1.0, s / 20.0)));
    for (qreal r : {0.30, 0.20, 0.10})
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * r, s * r);
    QPainterPath trace;
    trace.moveTo(s * 0.18, s * 0.78);
    trace.cubicTo(s * 0.38, s * 0.60, s * 0.46, s * 0.58, s * 0.50, s * 0.50);
    trace.cubicTo(s * 0.56, s * 0.38, s * 0.70, s * 0.30, s * 0.84, s * 0.20);
    p.setPen(QPen(QColor(0xff, 0xf4, 0xd6), std::max(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(trace);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0x5d, 0x3a));
    p.drawEllipse(QPointF(s * 0.84, s * 0.20), s * 0.09, s * 0.09);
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
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(drawIcon(size));
    return icon;
}

void TrayIcon::setHint(const std::string& text) { icon_->setToolTip(uiText(text)); }

QString TrayIcon::hint() const { return icon_->toolTip(); }

void TrayIcon::showBalloon(const std::string& text)
{
    icon_->showMessage(QString(), cut(text, kBalloonTextLimit), QSystemTrayIcon::Information, kBalloonMilliseconds);
}

void TrayIcon::showErrorBalloon(const std::string& title, const std::string& text)
{
    icon_->showMessage(cut(title, kBalloonTitleLimit), cut(text, kBalloonTextLimit), QSystemTrayIcon::Critical,
                       kBalloonMilliseconds);
}

}  // namespace tw
