#pragma once
// The main window's key handler: it sees every key pressed in a control of
// the window before that control does (keys its menus' shortcuts claimed
// excepted), carries out the window keys of the action table where they
// work, and never takes the key away from the control. "Внешний вид" has
// the same handler for the view options' keys. The page in the embedded
// browser keeps its keys to itself.
#include "app/ActionTable.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tw {

class KeyRouter : public QObject {
    Q_OBJECT

public:
    KeyRouter(QWidget* window, QWidget* viewSettings);
    ~KeyRouter() override;

    // Whether keys of `place` work now (the tab shown, the browser there).
    std::function<bool(KeyPlace)> placeActive;
    // True for a control inside the page shown by the embedded browser.
    std::function<bool(QWidget*)> inPage;
    // Work that Esc stops instead of hiding the window; each answers
    // whether it was running.
    void addEscapeStop(std::function<bool()> stop) { escapeStops_.push_back(std::move(stop)); }

    // Both handlers, for tests and for windows that forward keys.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void ViewSettingsKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(const ActionSpec& spec);

    QWidget* window_;
    QWidget* viewSettings_;
    std::vector<std::function<bool()>> escapeStops_;
    // The key press seen last and the control it reached last: the same
    // press reaching a parent of that control is on its way up.
    const QEvent* lastEvent_ = nullptr;
    QPointer<QWidget> lastReceiver_;
};

}  // namespace tw
