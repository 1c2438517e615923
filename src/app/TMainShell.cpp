// The main window's shell: the tray icon and its menu, hiding into the tray
// and coming back, stay-on-top, the process priority and the tray hint that
// reports it, the tabs as they are shown and left, and the language.
#include "app/TMain.h"

#include "app/ServiceInfo.h"
#include "app/TrayIcon.h"
#include "lang/LanguageFile.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/TConfirm.h"
#include "platform/Priority.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

// Called once the designed widgets exist and before FormCreate: the tray
// icon, the confirmation window, the Settings page and the Service tab's
// information group, and the handlers that tie them to the window.
void TMain::buildShell()
{
    setWindowIcon(TrayIcon::ProgramIcon());
    tray_ = new TrayIcon(this);
    SetErrorBalloon(tray_);
    confirm_ = new TConfirm(this);

    addServiceInfo();
    // The page scrolls, so that its two columns never keep the window from
    // being made narrow.
    settingsPage_ = new SettingsPage(settings_);
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("sbSettings"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(settingsPage_);
    tsSettings->layout()->setContentsMargins(0, 0, 0, 0);
    tsSettings->layout()->addWidget(scroller);
    itemLists_ = settingsPage_->itemLists();

    connect(tray_, &TrayIcon::clicked, this, &TMain::TrayIconClick);
    connect(tray_->mnStayOnTop, &QAction::triggered, this, &TMain::mnStayOnTopClick);
    connect(tray_->mnCloseToTray, &QAction::triggered, this, &TMain::mnCloseToTrayClick);
    connect(tray_->mnExit, &QAction::triggered, this, &TMain::mnExitClick);
    connect(settingsPage_, &SettingsPage::settingChanged, this, &TMain::SettingsChanged);
    connect(settingsPage_, &SettingsPage::languageChanged, this, &TMain::eLanguageChange);

    shownPage_ = PageControl->currentWidget();
    connect(PageControl, &QTabWidget::currentChanged, this, &TMain::PageControlChange);
}

// The information group goes below the Service tab's controls, above the
// stretch that keeps them at the top.
void TMain::addServiceInfo()
{
    auto* info = new ServiceInfo;
    auto* layout = qobject_cast<QBoxLayout*>(tsService->layout());
    int last = layout ? layout->count() - 1 : -1;
    if (last >= 0 && layout->itemAt(last)->spacerItem())
        layout->insertWidget(last, info);
    else
        tsService->layout()->addWidget(info);
}

// At start-up, once the settings are read: the window starts as an ordinary
// one, the Settings page shows the settings, and the tray item follows
// CloseToTray.
void TMain::fillShell()
{
    tray_->mnStayOnTop->setChecked(false);
    settingsPage_->Fill();
    tray_->mnCloseToTray->setChecked(settings_.CloseToTray == 1);
}

// The application-wide activation handlers, installed once the database is
// open. The main window must itself be active to restore the priority; the
// check waits until the activation has settled.
void TMain::installActivationHandlers()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && isActiveWindow())
                    RestorePriority();
            });
        else if (state == Qt::ApplicationInactive)
            LowerPriority();
    });
}

void TMain::SaveStartPriority()
{
    ProcessPriority::instance().SaveStartPriority();
    RefreshTrayHint();
}

void TMain::RaisePriority()
{
    ProcessPriority::instance().RaisePriority();
    RefreshTrayHint();
}

// A rescan keeps its lowered priority until it ends.
void TMain::RestorePriority()
{
    if (scanRunning())
        return;
    ProcessPriority::instance().RestorePriority();
    RefreshTrayHint();
}

// The Settings page's current AutoLowPriority choice decides.
void TMain::LowerPriority()
{
    if (settings_.AutoLowPriority == 0)
        return;
    ProcessPriority::instance().LowerPriority();
    RefreshTrayHint();
}

void TMain::RefreshTrayHint()
{
    bool idle = ProcessPriority::instance().current() == PriorityClass::Idle;
    tray_->setHint("Tracewood\r\n" + Msg("Msg.App") + "\r\n" + Msg(idle ? "Msg.LowPriority" : "Msg.NormalPriority"));
}

void TMain::ShowTrayBalloon(const std::string& text) { tray_->showBalloon(text); }

// Without a notification area the window could not be found again once
// hidden, so it is minimised and keeps its taskbar entry.
void TMain::HideToTray()
{
    if (showingWindow_)
        return;
    if (!TrayIcon::Available()) {
        showMinimized();
        return;
    }
    hide();
}

void TMain::ShowFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Minimising sends the window into the tray as well.
void TMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !TrayIcon::Available())
        return;
    QTimer::singleShot(0, this, [this] {
        if (isMinimized() && isVisible())
            HideToTray();
    });
}

// Until the window has been shown once, the click is ignored.
void TMain::TrayIconClick()
{
    if (firstShowPending_)
        return;
    if (isVisible() && !isMinimized())
        HideToTray();
    else
        ShowFromTray();
}

void TMain::mnStayOnTopClick()
{
    bool onTop = !(windowFlags() & Qt::WindowStaysOnTopHint);
    bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    tray_->mnStayOnTop->setChecked(onTop);
    // Changing the flag re-creates the native window, which hides it.
    if (wasVisible)
        show();
}

// The tick chooses "Да" or "Нет" on the Settings page, whose change handling
// sets CloseToTray.
void TMain::mnCloseToTrayClick()
{
    settingsPage_->rgCloseToTray->setItemIndex(tray_->mnCloseToTray->isChecked() ? 1 : 0);
}

void TMain::mnExitClick()
{
    exitRequested_ = true;
    close();
}

// A setting changed on the Settings page; some take visible effect at once.
void TMain::SettingsChanged(const QString& name)
{
    if (name == QLatin1String("CheckQueue"))
        bCheckQueue->setVisible(settings_.CheckQueue == 1);
    else if (name == QLatin1String("CloseToTray"))
        tray_->mnCloseToTray->setChecked(settings_.CloseToTray == 1);
}

void TMain::LoadLanguage()
{
    std::string file = LanguageFileName(settings_.BinPath, settings_.languageName());
    ApplyLanguageFile(this, file, &itemLists_, &MessageCatalogue::instance());
    ApplyLanguageFile(confirm_, file);
    RefreshTrayHint();
}

void TMain::eLanguageChange() { LoadLanguage(); }

// Leaving the Settings tab needs a database; the other tabs can always be
// left.
void TMain::PageControlChange(int index)
{
    QWidget* page = PageControl->widget(index);
    if (shownPage_ == tsSettings && page != tsSettings && !database_.isOpen()) {
        QSignalBlocker block(PageControl);
        PageControl->setCurrentWidget(tsSettings);
        return;
    }
    shownPage_ = page;
    if (page == tsHistory)
        tsHistoryShow();
    else if (page == tsService)
        tsServiceShow();
    else if (page == tsSettings)
        tsSettingsShow();
}

// Without the embedded browser the caption is the program's name.
void TMain::tsHistoryShow() { setWindowTitle(QStringLiteral("Tracewood")); }

void TMain::tsServiceShow()
{
    setWindowTitle(QStringLiteral("Tracewood"));
    if (database_.isOpen())
        ShowCounters();
}

void TMain::tsSettingsShow() { setWindowTitle(QStringLiteral("Tracewood")); }

}  // namespace tw
