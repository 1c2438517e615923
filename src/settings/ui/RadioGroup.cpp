/*
 * Wraps a QButtonGroup of radio buttons inside a captioned QGroupBox, with each button's id equal
 * to its item index. User clicks reach itemChosen through idClicked. Choices made from code go
 * through choose, which clamps the index and reports only when asked, so setItems keeps the choice
 * silently while setItemIndex reports it.
 */
#include "settings/ui/RadioGroup.h"

#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

RadioGroup::RadioGroup(const char* name, const std::string& caption, const std::vector<std::string>& items,
                       QWidget* parent)
    : QGroupBox(uiText(caption), parent), buttons_(new QButtonGroup(this)), layout_(new QVBoxLayout(this))
{
    setObjectName(QString::fromLatin1(name));
    layout_->setContentsMargins(6, 2, 6, 4);
    layout_->setSpacing(2);
    // setChecked called from code does not emit idClicked, so this connection forwards only user
    // clicks, and choose sends its own signal.
    connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) { emit itemChosen(id); });
    setItems(items);
}

void RadioGroup::setItems(const std::vector<std::string>& items)
{
    // Taken before the old buttons are removed. The new buttons start unchecked, so choose below
    // sees -1 as the current index.
    int chosen = itemIndex();
    for (QAbstractButton* button : buttons_->buttons()) {
        buttons_->removeButton(button);
        delete button;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(uiText(items[i]), this);
        buttons_->addButton(button, static_cast<int>(i));
        layout_->addWidget(button);
    }
    // With chosen 3 and two new items, this checks item 1. With no items, count()-1 is -1 and
    // nothing is checked.
    choose(std::min(chosen, count() - 1), false);
}

std::vector<std::string> RadioGroup::items() const
{
    std::vector<std::string> texts;
    for (int i = 0; i < count(); ++i)
        texts.push_back(fromQt(buttons_->button(i)->text()));
    return texts;
}

int RadioGroup::count() const { return static_cast<int>(buttons_->buttons().size()); }

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) { choose(std::min(index, count() - 1), true); }

void RadioGroup::choose(int index, bool notify)
{
    // Any negative index means that no item is chosen.
    if (index < 0)
        index = -1;
    // Choosing the current item again neither changes nor reports anything.
    if (index == itemIndex())
        return;
    if (index < 0) {
        // An exclusive group cannot clear its choice by itself.
        buttons_->setExclusive(false);
        buttons_->checkedButton()->setChecked(false);
        buttons_->setExclusive(true);
    } else {
        buttons_->button(index)->setChecked(true);
    }
    if (notify)
        emit itemChosen(index);
}

}  // namespace tw
