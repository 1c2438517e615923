#include "lang/ui/TConfirm.h"

#include "common/ui/WidgetHelpers.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

TConfirm::TConfirm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Confirm"));
    setWindowTitle(toQt(cp("Внимание!")));
    setModal(true);

    pMessage = named(new QLabel, "pMessage");
    pMessage->setFrameShape(QFrame::StyledPanel);
    pMessage->setAlignment(Qt::AlignCenter);
    pMessage->setWordWrap(true);
    pMessage->setTextFormat(Qt::PlainText);
    pMessage->setMargin(8);
    cbNoConfirmation = named(new QCheckBox(toQt(cp("Больше не спрашивать в текущем сеансе"))), "cbNoConfirmation");
    Button1 = named(new QPushButton(toQt(cp("Да"))), "Button1");
    Button2 = named(new QPushButton(toQt(cp("Нет"))), "Button2");
    Button1->setDefault(true);
    // Enter answers with the focused button: "Нет" when it has the focus.
    Button1->setAutoDefault(true);
    Button2->setAutoDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbNoConfirmation);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMessage, 1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TConfirm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TConfirm::Button2Click);

    setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);
}

void TConfirm::prepare(const std::string& message, std::optional<bool> noMoreTick)
{
    pMessage->setText(uiText(message));
    cbNoConfirmation->setVisible(noMoreTick.has_value());
    cbNoConfirmation->setChecked(noMoreTick.value_or(false));
    answer_ = false;
    Button1->setFocus();
}

bool TConfirm::noMoreTicked() const { return cbNoConfirmation->isChecked(); }

void TConfirm::Button1Click()
{
    answer_ = true;
    accept();
}

// Esc and any other way of closing leave the answer at "no".
void TConfirm::Button2Click() { reject(); }

ConfirmationReply TConfirm::ask(const std::string& message, std::optional<bool> noMoreTick)
{
    prepare(message, noMoreTick);
    // No pending events are handled after the answer: what the answer
    // starts runs beside the window, which repaints as soon as the caller
    // returns, and nothing can slip in between the answer and its command.
    exec();
    return {answer_, noMoreTicked()};
}

ConfirmationReply WindowConfirmations::ask(const std::string& message, std::optional<bool> noMoreTick)
{
    if (!window_)
        return {false, noMoreTick.value_or(false)};
    return window_->ask(message, noMoreTick);
}

}  // namespace tw
