#include "app/TMain.h"

#include "history/ErrorMessage.h"
#include "history/ui/HistoryModel.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "ingest/QueueCheck.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/ui/SettingsPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>

namespace tw {

TMain::TMain(QWidget* parent) : QMainWindow(parent)
{
    buildWidgets();
    buildShell();
    FormCreate();
}

TMain::~TMain() { FormDestroy(); }

void TMain::FormCreate()
{
    SaveStartPriority();
    RaisePriority();

    SettingsStore store(Registry::user());
    notRemoveUserAgent_ = store.ReadNotRemoveUserAgent();
    store.ForceHttp11InternetSettings();

    MessageCatalogue::instance().clear();
    bool largeFonts = eFilter->sizeHint().height() != 21;
    settingsFailed_ = !store.ReadSettings(settings_, SettingsDefaults::forThisMachine(largeFonts));
    if (!settingsFailed_)
        LoadLanguage();

    PageControl->setCurrentWidget(settingsFailed_ ? tsSettings : tsHistory);
    fillRecentLists();
    fillShell();
    applyInitialGeometry();

    bCheckQueue->setVisible(settings_.CheckQueue == 1);
    renameQueueFiles_ = !settingsFailed_ && QueueCheck::RenameSwitchPresent(settings_.BinPath);
    bStop->setEnabled(false);

    if (settingsFailed_ || !openHistory())
        return;
    installIdleHandler();
    installActivationHandlers();
}

void TMain::fillRecentLists()
{
    recentFilters_ = RecentFiltersFromSetting(settings_.FilterHistory);
    recentPages_ = RecentPages::fromSetting(settings_.UrlHistory);
    eFilter->clear();
    for (const auto& filter : recentFilters_)
        eFilter->addItem(toQt(filter));
    eFilter->setCurrentIndex(-1);
    eUrl->clear();
    for (const auto& url : recentPages_.urls)
        eUrl->addItem(toQt(url));
    eUrl->setCurrentIndex(-1);
}

// Both AppLeft and AppTop non-zero place the window there; otherwise it is
// centred on the desktop. A zero width or height keeps the designed size.
void TMain::applyInitialGeometry()
{
    QSize size(settings_.AppWidth ? settings_.AppWidth : kDesignedWidth,
               settings_.AppHeight ? settings_.AppHeight : kDesignedHeight);
    resize(size);
    if (settings_.AppLeft != 0 && settings_.AppTop != 0) {
        move(settings_.AppLeft, settings_.AppTop);
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desktop = screen->availableGeometry();
        move(desktop.x() + (desktop.width() - size.width()) / 2, desktop.y() + (desktop.height() - size.height()) / 2);
    }
}

void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    showingWindow_ = true;
    FormShow();
    showingWindow_ = false;
}

void TMain::FormShow()
{
    if (firstShowPending_) {
        DBGrid->setFocus();
        firstShowPending_ = false;
    }
    RestorePriority();
}

void TMain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        if (!scanRunning())
            HideToTray();
        return;
    }
    FormClose();
    event->accept();
}

bool TMain::FormCloseQuery()
{
    notRemoveUserAgent_ = false;
    if (scanRunning())
        return false;
    return settings_.CloseToTray == 0 || exitRequested_ || endingSession_;
}

void TMain::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    RaisePriority();
    recentPages_.trimTo(kRecentLimit);
    settings_.FilterHistory = RecentFiltersToSetting(recentFilters_);
    settings_.UrlHistory = recentPages_.toSetting();
    rememberGeometry();
    saveSettings();
    emit formClosed();
}

void TMain::rememberGeometry()
{
    settings_.AppLeft = pos().x();
    settings_.AppTop = pos().y();
    settings_.AppWidth = width();
    settings_.AppHeight = height();
}

void TMain::saveSettings()
{
    SettingsStore store(Registry::user());
    if (store.WriteSettings(settingsPage_->settingsToWrite()))
        return;
    std::string reason = store.lastError();
    std::fprintf(stderr, "tracewood: %s\n", reason.c_str());
    if (!endingSession_)
        ShowErrorMessage(cp("Настройки не сохранены: ") + cp(reason));
}

void TMain::FormDestroy()
{
    SetErrorBalloon(nullptr);
    closeHistory();
}

void TMain::EndSession()
{
    if (databaseBusy_) {
        // A scan or queue check is between two files: stop it and end the
        // session once it has unwound.
        endSessionPending_ = true;
        if (scan_)
            scan_->StopRequested = true;
        return;
    }
    endingSession_ = true;
    close();
    closeHistory();
    QCoreApplication::exit(0);
}

void TMain::BringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

}  // namespace tw
