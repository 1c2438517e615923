#pragma once
// A push button as wide as its text needs with room on both sides, in any
// language: some styles size a button to the pixel of its text, and a
// disabled caption drawn with its etched shadow then touches the frame.
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace tw {

class TextButton : public QPushButton {
public:
    explicit TextButton(const QString& text, QWidget* parent = nullptr) : QPushButton(text, parent)
    {
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        int room = fontMetrics().averageCharWidth() + style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
        int needed = fontMetrics().horizontalAdvance(text()) + 2 * room;
        return {std::max(hint.width(), needed), hint.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace tw
