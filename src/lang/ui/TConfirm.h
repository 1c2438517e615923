#pragma once
// The confirmation window: a message, "Да" (Enter) and "Нет" (Esc), and for
// repeated deletions the check box that silences the question for the rest
// of the run. Created once at start-up and kept; its texts come from the
// language file's "TConfirm" section.
#include "lang/Confirmation.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tw {

class TConfirm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDesignedLeft = 210;
    static constexpr int kDesignedTop = 182;
    static constexpr int kDesignedWidth = 598;
    static constexpr int kDesignedHeight = 174;

    explicit TConfirm(QWidget* parent = nullptr);

    // Puts the message in and shows the check box only when a tick is
    // given; the answer starts as "no". The caller then shows the window.
    void prepare(const std::string& message, std::optional<bool> noMoreTick);
    bool answer() const { return answer_; }
    bool noMoreTicked() const;

    // Shows the window modally and waits for "Да" or "Нет"; any other way of
    // closing it answers "no". Pending events are handled before returning.
    ConfirmationReply ask(const std::string& message, std::optional<bool> noMoreTick);

    QLabel* pMessage = nullptr;
    QCheckBox* cbNoConfirmation = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

private:
    void Button1Click();
    void Button2Click();

    bool answer_ = false;
};

// Asks through the program's confirmation window; answers "no" once the
// window is gone.
class WindowConfirmations : public ConfirmationAsker {
public:
    explicit WindowConfirmations(TConfirm* window) : window_(window) {}
    ConfirmationReply ask(const std::string& message, std::optional<bool> noMoreTick) override;

private:
    QPointer<TConfirm> window_;
};

}  // namespace tw
