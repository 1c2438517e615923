#include "settings/ui/SettingsController.h"

#include "app/AppContext.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

SettingsController::SettingsController(AppContext& context, QWidget* window, QWidget* settingsTab)
    : QObject(window), context_(context), page_(new SettingsPage(context.settings()))
{
    // The page scrolls, so that its two columns never keep the window from
    // being made narrow.
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("sbSettings"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(page_);
    auto* layout = new QVBoxLayout(settingsTab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    connect(page_, &SettingsPage::settingChanged, &context_, &AppContext::notifySettingChanged);
    connect(&context_, &AppContext::firstPainted, page_, &SettingsPage::FillLanguages);
    connect(page_, &SettingsPage::languageChanged, this, [this] {
        context_.settings().markKnown(SettingId::Language);
        emit languageChanged();
    });
}

void SettingsController::fill() { page_->Fill(); }

Settings SettingsController::settingsToWrite() const { return page_->settingsToWrite(); }

std::vector<ItemListBinding> SettingsController::itemLists() { return page_->itemLists(); }

void SettingsController::chooseCloseToTray(bool on) { page_->rgCloseToTray->setItemIndex(on ? 1 : 0); }

}  // namespace tw
