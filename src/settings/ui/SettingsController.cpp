/*
 * Owns the Settings tab and builds its page lazily through page(). fill may be called before the
 * page exists, so filled_ remembers the call and buildPage fills the page when it is made. Edits
 * on the page are forwarded to the application context, and language choices are passed on through
 * the controller's own signal.
 */
#include "settings/ui/SettingsController.h"

#include "app/AppContext.h"
#include "settings/ui/RadioGroup.h"
#include "settings/ui/SettingsPage.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

SettingsController::SettingsController(AppContext& context, QWidget* window, QWidget* settingsTab)
    : QObject(window), context_(context), tab_(settingsTab)
{
}

SettingsPage* SettingsController::page()
{
    if (!page_)
        buildPage();
    return page_;
}

void SettingsController::buildPage()
{
    page_ = new SettingsPage(context_.settings());
    // The page scrolls, so that its two columns never keep the window from
    // being made narrow.
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("sbSettings"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(page_);
    auto* layout = new QVBoxLayout(tab_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    connect(page_, &SettingsPage::settingChanged, &context_, &AppContext::notifySettingChanged);
    // The language combo is filled only after the window's first paint, not while the page is
    // being built.
    context_.afterFirstPaint(page_, [page = page_] { page->FillLanguages(); });
    connect(page_, &SettingsPage::languageChanged, this, [this] {
        // Marked here because ReadSettings marks Language only when it succeeds, so a choice the
        // user makes is still written at close.
        context_.settings().markKnown(SettingId::Language);
        emit languageChanged();
    });
    if (filled_)
        page_->Fill();
}

void SettingsController::fill()
{
    filled_ = true;
    if (page_)
        page_->Fill();
}

// Without the page nothing has been edited.
Settings SettingsController::settingsToWrite() const { return page_ ? page_->settingsToWrite() : context_.settings(); }

std::vector<ItemListBinding> SettingsController::itemLists()
{
    return page_ ? page_->itemLists() : std::vector<ItemListBinding>{};
}

// page() builds the page if needed. setItemIndex reports the choice, which stores CloseToTray and
// announces it just as a click would; item 1 is the second item, "Да".
void SettingsController::chooseCloseToTray(bool on) { page()->rgCloseToTray->setItemIndex(on ? 1 : 0); }

}  // namespace tw
