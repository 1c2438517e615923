#include "app/TMain.h"

#include "history/ErrorMessage.h"
#include "platform/CodePage.h"
#include "platform/Priority.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>

namespace tw {

TMain::TMain(QWidget* parent) : QMainWindow(parent)
{
    buildWidgets();
    FormCreate();
}

TMain::~TMain() { FormDestroy(); }

void TMain::FormCreate()
{
    auto& priority = ProcessPriority::instance();
    priority.SaveStartPriority();
    priority.RaisePriority();

    SettingsStore store(Registry::user());
    notRemoveUserAgent_ = store.ReadNotRemoveUserAgent();
    store.ForceHttp11InternetSettings();

    bool largeFonts = eFilter->sizeHint().height() != 21;
    settingsFailed_ = !store.ReadSettings(settings_, SettingsDefaults::forThisMachine(largeFonts));

    PageControl->setCurrentWidget(settingsFailed_ ? tsSettings : tsHistory);
    fillRecentLists();
    applyInitialGeometry();

    if (settingsFailed_)
        return;
    if (!database_.OpenHistoryDatabase(settings_.DataPath))
        return;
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
    FormShow();
}

void TMain::FormShow()
{
    if (firstShowPending_) {
        DBGrid->setFocus();
        firstShowPending_ = false;
    }
    ProcessPriority::instance().RestorePriority();
}

void TMain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        HideToTray();
        return;
    }
    FormClose();
    event->accept();
}

bool TMain::FormCloseQuery()
{
    notRemoveUserAgent_ = false;
    return settings_.CloseToTray == 0 || exitRequested_ || endingSession_;
}

// Without a tray icon to come back from, the window is minimised instead.
void TMain::HideToTray() { showMinimized(); }

void TMain::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    ProcessPriority::instance().RaisePriority();
    recentPages_.trimTo(kRecentLimit);
    settings_.FilterHistory = RecentFiltersToSetting(recentFilters_);
    settings_.UrlHistory = recentPages_.toSetting();
    rememberGeometry();
    saveSettings();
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
    if (store.WriteSettings(settings_))
        return;
    std::string reason = store.lastError();
    std::fprintf(stderr, "tracewood: %s\n", reason.c_str());
    if (!endingSession_)
        ShowErrorMessage(cp("Настройки не сохранены: ") + cp(reason));
}

void TMain::FormDestroy() { database_.CloseHistoryDatabase(); }

void TMain::EndSession()
{
    endingSession_ = true;
    close();
    database_.CloseHistoryDatabase();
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
