#pragma once
// The Settings tab: the page of settings in a scroll area, its changes
// announced through the application context.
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

    SettingsPage* page() { return page_; }
    // Shows the settings as read at start-up.
    void fill();
    // The settings as the close should write them.
    Settings settingsToWrite() const;
    // The radio groups whose items a language file may replace.
    std::vector<ItemListBinding> itemLists();
    // Chooses "Да" or "Нет" for CloseToTray as a click on the page would.
    void chooseCloseToTray(bool on);

signals:
    void languageChanged();

private:
    AppContext& context_;
    SettingsPage* page_;
};

}  // namespace tw
