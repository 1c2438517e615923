#include "app/ShellController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "app/TrayIcon.h"
#include "ingest/ErrorLog.h"
#include "lang/MessageCatalogue.h"
#include "platform/Priority.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace tw {

ShellController::ShellController(AppContext& context, QMainWindow* window)
    : QObject(window), context_(context), window_(window), tray_(new TrayIcon(window))
{
    // Drawn by Qt's SVG icon engine, a plug-in loaded for it.
    context_.afterFirstPaint(window_, [this] { window_->setWindowIcon(TrayIcon::ProgramIcon()); });
    SetErrorBalloon(tray_);
    connect(tray_, &TrayIcon::clicked, this, &ShellController::TrayIconClick);
    connect(tray_->mnStayOnTop, &QAction::triggered, this, &ShellController::mnStayOnTopClick);
    connect(tray_->mnCloseToTray, &QAction::triggered, this,
            [this] { emit closeToTrayChosen(tray_->mnCloseToTray->isChecked()); });
    connect(tray_->mnExit, &QAction::triggered, this, &ShellController::exitRequested);
    connect(CreateAction("HideToTray", window_), &QAction::triggered, this, [this] {
        if (window_->isVisible())
            HideToTray();
    });
    connect(&context_, &AppContext::firstPainted, tray_, &TrayIcon::showInTray);
    connect(&context_, &AppContext::settingChanged, this, [this](SettingId id) {
        if (id == SettingId::CloseToTray)
            tray_->mnCloseToTray->setChecked(context_.settings().CloseToTray == 1);
    });
}

void ShellController::fillTrayMenu()
{
    tray_->mnStayOnTop->setChecked(false);
    tray_->mnCloseToTray->setChecked(context_.settings().CloseToTray == 1);
}

// The application-wide activation handlers. The main window must itself be
// active to restore the priority; the check waits until the activation has
// settled.
void ShellController::installActivationHandlers()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            QTimer::singleShot(0, this, [this] {
                if (window_->isVisible() && window_->isActiveWindow())
                    RestorePriority();
            });
        else if (state == Qt::ApplicationInactive)
            LowerPriority();
    });
}

void ShellController::SaveStartPriority()
{
    ProcessPriority::instance().SaveStartPriority();
    RefreshTrayHint();
}

void ShellController::RaisePriority()
{
    ProcessPriority::instance().RaisePriority();
    RefreshTrayHint();
}

// A scan keeps its own thread lowered meanwhile; the window's comes back.
void ShellController::RestorePriority()
{
    ProcessPriority::instance().RestorePriority();
    RefreshTrayHint();
}

// The Settings page's current AutoLowPriority choice decides.
void ShellController::LowerPriority()
{
    if (context_.settings().AutoLowPriority == 0)
        return;
    ProcessPriority::instance().LowerPriority();
    RefreshTrayHint();
}

// The scan's thread alone goes down (the Settings page's current
// AutoLowPriority choice decides), so that the window stays quick.
void ShellController::setScanRunning(bool running)
{
    ProcessPriority& priority = ProcessPriority::instance();
    if (running && context_.settings().AutoLowPriority != 0)
        priority.LowerWorkThread(static_cast<pid_t>(context_.work().threadId()));
    else if (!running)
        priority.RestoreWorkThread();
    RefreshTrayHint();
}

void ShellController::RefreshTrayHint()
{
    const ProcessPriority& priority = ProcessPriority::instance();
    bool idle = priority.current() == PriorityClass::Idle || priority.workThreadIdle();
    tray_->setHint("Tracewood\r\n" + Msg("Msg.App") + "\r\n" + Msg(idle ? "Msg.LowPriority" : "Msg.NormalPriority"));
}

void ShellController::ShowTrayBalloon(const std::string& text) { tray_->showBalloon(text); }

// Without a notification area the window could not be found again once
// hidden, so it is minimised and keeps its taskbar entry.
void ShellController::HideToTray()
{
    if (showing_)
        return;
    if (!TrayIcon::Available()) {
        window_->showMinimized();
        return;
    }
    tray_->showInTray();
    window_->hide();
}

void ShellController::ShowFromTray()
{
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Minimising sends the window into the tray as well.
void ShellController::windowStateChanged()
{
    if (!window_->isMinimized() || !TrayIcon::Available())
        return;
    QTimer::singleShot(0, this, [this] {
        if (window_->isMinimized() && window_->isVisible())
            HideToTray();
    });
}

// Until the window has been shown once, the click is ignored.
void ShellController::TrayIconClick()
{
    if (!shownOnce_)
        return;
    if (window_->isVisible() && !window_->isMinimized())
        HideToTray();
    else
        ShowFromTray();
}

void ShellController::mnStayOnTopClick()
{
    bool onTop = !(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    bool wasVisible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    tray_->mnStayOnTop->setChecked(onTop);
    // Changing the flag re-creates the native window, which hides it.
    if (wasVisible)
        window_->show();
    emit stayOnTopChanged();
}

}  // namespace tw
