#pragma once
// "Внешний вид": the check boxes of the view options with the keys that
// invert them. Not modal and always on top; "Закрыть" answers Enter and Esc.
#include <QDialog>

#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace tw {

class TViewSettings : public QDialog {
    Q_OBJECT

public:
    explicit TViewSettings(QWidget* parent = nullptr);

    QCheckBox* cbShowUrl;
    QCheckBox* cbShowTitle;
    QCheckBox* cbShowDt;
    QCheckBox* cbShowMark;
    QCheckBox* cbDBGridHeightAlign;
    QCheckBox* cbShowDateRange;
    QCheckBox* cbSwitchWebBrowser;
    QCheckBox* cbCacheBrowser;
    QCheckBox* cbCacheFileAsText;
    QCheckBox* cbGroupBySite;
    // "Web-ссылки в истории посещений": never shown; the stored value alone
    // chooses the two-line view.
    QGroupBox* rgDBGridView;
    QRadioButton* rbOneLine;
    QRadioButton* rbTwoLines;
    QPushButton* bClose;
    QPushButton* bReset;

    // Every option's check box, in the order of the window.
    std::vector<QCheckBox*> options() const;
    // Sets a box without running its handler (options restored at start).
    static void setQuietly(QAbstractButton* box, bool checked);
    // Beside the button `anchor`, pulled back inside that button's screen.
    void placeBeside(QWidget* anchor);
};

}  // namespace tw
