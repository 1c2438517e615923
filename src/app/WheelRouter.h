#pragma once
// The wheel acts on the control under the pointer. Qt already delivers it
// there; on top of that, the wheel over the filter box or the history grid
// gives that control the focus (never so for the browser, whose page
// scrolls while the focus stays where it is), and the other controls that
// react to the wheel (combo boxes, date pickers, the tab bar) do so only
// while they have the focus.
#include <QObject>
#include <QPointer>

class QWidget;

namespace tw {

class WheelRouter : public QObject {
    Q_OBJECT

public:
    // Watches the wheel in `window`, whose filter box and grid are found by
    // their names.
    explicit WheelRouter(QWidget* window);
    ~WheelRouter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool focusUnderPointer(QWidget* target, QWidget* receiver);

    QWidget* window_;
};

}  // namespace tw
