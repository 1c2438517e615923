#pragma once
// The Settings tab: the page of settings in a scroll area, its changes
// announced through the application context. The page is built when first
// asked for: a start that opens on the History tab builds it after the
// window's first paint.
#include "lang/ui/ApplyLanguageFile.h"
#include "settings/Settings.h"

#include <QObject>

#include <vector>

class QWidget;

namespace tw {

class AppContext;
class SettingsPage;

class SettingsController : public QObject {
    Q_OBJECT

public:
    SettingsController(AppContext& context, QWidget* window, QWidget* settingsTab);

    SettingsPage* page();
    bool pageBuilt() const { return page_ != nullptr; }
    // Shows the settings as read at start-up (once the page is there).
    void fill();
    // The settings as the close should write them.
    Settings settingsToWrite() const;
    // The radio groups whose items a language file may replace (none before
    // the page is there).
    std::vector<ItemListBinding> itemLists();
    // Chooses "Да" or "Нет" for CloseToTray as a click on the page would.
    void chooseCloseToTray(bool on);

signals:
    void languageChanged();

private:
    void buildPage();

    AppContext& context_;
    QWidget* tab_;
    SettingsPage* page_ = nullptr;
    bool filled_ = false;
};

}  // namespace tw
