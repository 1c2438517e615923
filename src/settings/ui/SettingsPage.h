#pragma once
// The Settings tab: every setting under its registry value name, in a group
// box with two columns of labelled boxes and a row of radio groups. The
// page edits the one settings object in memory: each change goes through
// SettingsChange at once. The boxes keep what the user typed; that, trimmed,
// is what is written at close.
#include "settings/Settings.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tw {

class DialogTitle;
class RadioGroup;
struct ItemListBinding;

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    SettingsPage(Settings& settings, QWidget* parent = nullptr);

    // Shows the settings as read at start-up, all but the language list.
    void Fill();
    // The language files found at start-up, the chosen one current (it
    // waits for the window's first paint).
    void FillLanguages();

    // The settings as WriteSettings should store them: the directories as
    // typed in their boxes, everything else as in memory.
    Settings settingsToWrite() const;

    // The five radio groups under their language-file keys.
    std::vector<ItemListBinding> itemLists();

    QGroupBox* gbSettings = nullptr;
    QLineEdit* eBinPath = nullptr;
    QLineEdit* eCachePath = nullptr;
    QLineEdit* eDataPath = nullptr;
    QLineEdit* eBrowserFileName = nullptr;
    QLineEdit* eCacheArcFileName = nullptr;
    QLineEdit* eCompressExeFileName = nullptr;
    QLineEdit* eDecompressExeFileName = nullptr;
    QLineEdit* eProxy = nullptr;
    QComboBox* eLanguage = nullptr;
    QLineEdit* eExcludeExts = nullptr;
    QPlainTextEdit* eExcludeMasks = nullptr;
    QLineEdit* eCompressParams = nullptr;
    QLineEdit* eDecompressParams1 = nullptr;
    QLineEdit* eDecompressParams2 = nullptr;
    RadioGroup* rgCheckQueue = nullptr;
    RadioGroup* rgFilterMode = nullptr;
    RadioGroup* rgUserAgent = nullptr;
    RadioGroup* rgCloseToTray = nullptr;
    RadioGroup* rgAutoLowPriority = nullptr;
    QGroupBox* gbCheckQueueTimeOut = nullptr;
    QSpinBox* eCheckQueueTimeOut = nullptr;

signals:
    // A setting changed in memory.
    void settingChanged(tw::SettingId id);
    // The user chose another language (Settings::Language is already set).
    void languageChanged();

private:
    struct Browse;

    void buildControls();
    void createBoxes();
    void addLeftColumn(QGridLayout* grid);
    void addRightColumn(QGridLayout* grid);
    void addSwitches(QGridLayout* grid);
    void connectControls();
    std::vector<std::pair<QObject*, SettingId>> controlSettings() const;
    QWidget* browseRow(QLineEdit* box, const Browse& browse);
    void browse(QLineEdit* box, const Browse& browse);
    void SettingsChange(QObject* control);
    void ExcludeMasksChange();
    void eLanguageChange(int index);

    Settings& settings_;
    bool filling_ = false;
};

}  // namespace tw
