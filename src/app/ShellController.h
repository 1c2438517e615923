#pragma once
// The window's shell: the tray icon and its menu, hiding into the tray and
// coming back, stay-on-top, and the process priority with the tray hint
// that reports it.
#include <QObject>

#include <string>

class QMainWindow;

namespace tw {

class AppContext;
class TrayIcon;

class ShellController : public QObject {
    Q_OBJECT

public:
    ShellController(AppContext& context, QMainWindow* window);

    TrayIcon* tray() { return tray_; }

    void SaveStartPriority();
    void RaisePriority();
    void RestorePriority();
    void LowerPriority();
    void RefreshTrayHint();
    void ShowTrayBalloon(const std::string& text);
    void HideToTray();
    void ShowFromTray();
    // Both called by the window: start-up finished, and its state changed.
    void installActivationHandlers();
    void windowStateChanged();
    // Set while the window handles its own showing (no hiding then), and
    // once it has been shown for the first time (tray clicks count then).
    void setShowing(bool showing) { showing_ = showing; }
    void setShownOnce() { shownOnce_ = true; }
    // A scan runs on a thread lowered until it ends (AutoLowPriority).
    void setScanRunning(bool running);
    // At start-up: an ordinary window, the tick following CloseToTray.
    void fillTrayMenu();

signals:
    // "Сворачивать вместо закрытия" was chosen from the tray menu.
    void closeToTrayChosen(bool on);
    void exitRequested();
    // "Поверх всех окон" re-created the window.
    void stayOnTopChanged();

private:
    void TrayIconClick();
    void mnStayOnTopClick();

    AppContext& context_;
    QMainWindow* window_;
    TrayIcon* tray_;
    bool showing_ = false;
    bool shownOnce_ = false;
};

}  // namespace tw
