/*
 * Builds the History tab's nested splitters and panels and answers size questions about them. The
 * constructor assembles two halves: the grid half (a toolbar over Splitter3, which holds the grid
 * panel over the explorer and status area) and the browser half (a toolbar over Splitter1, which
 * holds the page over its text view). These sit side by side in Splitter_, whose custom handle
 * carries the maximise button. The setters move splitter handles to given pixel sizes, and the
 * getters read back current widget sizes. The handles that a closed bottom area leaves are
 * disabled rather than hidden.
 */
#include "app/HistoryTabLayout.h"

#include "common/ui/WidgetHelpers.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include <algorithm>

namespace tw {
namespace {

QSplitter* splitter(const char* name, Qt::Orientation orientation, QWidget* first, QWidget* second)
{
    // Both children start collapsible; Splitter3 and Splitter1 turn this off again right after
    // they are built.
    auto* s = named(new QSplitter(orientation), name);
    s->addWidget(first);
    s->addWidget(second);
    s->setChildrenCollapsible(true);
    return s;
}

// A half: its toolbar on top, then its splitter over the rest.
QWidget* half(const char* name, QWidget* toolbar, QSplitter* body)
{
    QWidget* panel = NamedPanel(name, false);
    panel->layout()->addWidget(toolbar);
    panel->layout()->addWidget(body);
    // Stretch goes to index 1, the body, so the toolbar keeps its natural height.
    static_cast<QBoxLayout*>(panel->layout())->setStretch(1, 1);
    return panel;
}

// The handle between the halves carries a small button that maximises the
// browser half or restores it.
class ButtonHandle : public QSplitterHandle {
public:
    ButtonHandle(Qt::Orientation orientation, QSplitter* parent, HistoryTabLayout* layout)
        : QSplitterHandle(orientation, parent)
    {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("SplitterButton"));
        button->setArrowType(Qt::LeftArrow);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The button is six pixels wider than the handle; with a 5-pixel handle it is 11 by 36.
        button->setFixedSize(parent->handleWidth() + 6, 36);
        button_ = button;
        QObject::connect(button, &QToolButton::clicked, layout, &HistoryTabLayout::maximizeToggleClicked);
    }

    // The handle asks for the button's width, so the splitter makes it wide enough to show the
    // button whole.
    QSize sizeHint() const override { return {button_->width(), QSplitterHandle::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QSplitterHandle::resizeEvent(event);
        // Centres the button on every resize. For an 11 by 36 button on a handle 11 by 1000, it
        // goes to (0, 482).
        button_->move((width() - button_->width()) / 2, (height() - button_->height()) / 2);
    }

private:
    QToolButton* button_;
};

class HalvesSplitter : public QSplitter {
public:
    explicit HalvesSplitter(HistoryTabLayout* layout) : QSplitter(Qt::Horizontal), layout_(layout) {}

protected:
    // Qt calls this for each handle the splitter adds, so the only handle, between the halves,
    // gets the button.
    QSplitterHandle* createHandle() override { return new ButtonHandle(orientation(), this, layout_); }

private:
    HistoryTabLayout* layout_;
};

}  // namespace

QWidget* NamedPanel(const char* name, bool horizontal)
{
    auto* panel = named(new QWidget, name);
    // A panel with a layout has zero margins and 2 pixels between children, and is laid out left
    // to right or top to bottom.
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return panel;
}

HistoryTabLayout::HistoryTabLayout(QWidget* historyPage)
    : QObject(historyPage),
      pToolbar1_(NamedPanel("pToolbar1", true)),
      pDBGrid2_(NamedPanel("pDBGrid2", false)),
      pCacheBrowser_(NamedPanel("pCacheBrowser", true)),
      pDBGridSatatus_(NamedPanel("pDBGridSatatus", true)),
      pToolbar2_(NamedPanel("pToolbar2", true)),
      pWebBrowser2_(NamedPanel("pWebBrowser2", false)),
      pWebBrowser3_(NamedPanel("pWebBrowser3", false))
{
    bViewSettings_ = named(new QPushButton(toQt(cp("Вид"))), "bViewSettings");
    pDBGridSatatusCaption_ = named(new QLabel, "pDBGridSatatusCaption");
    pDBGridSatatus_->layout()->addWidget(bViewSettings_);
    pDBGridSatatus_->layout()->addWidget(pDBGridSatatusCaption_);
    static_cast<QBoxLayout*>(pDBGridSatatus_->layout())->setStretchFactor(pDBGridSatatusCaption_, 1);

    pDBGrid3_ = NamedPanel("pDBGrid3", false);
    pDBGrid3_->layout()->addWidget(pCacheBrowser_);
    pDBGrid3_->layout()->addWidget(pDBGridSatatus_);
    static_cast<QBoxLayout*>(pDBGrid3_->layout())->setStretch(0, 1);
    // This panel is hidden before it is shown for the first time, so the bottom area starts as the
    // status line alone.
    pCacheBrowser_->hide();  // the explorer is off at every start

    Splitter3_ = splitter("Splitter3", Qt::Vertical, pDBGrid2_, pDBGrid3_);
    Splitter3_->setStretchFactor(0, 1);
    Splitter3_->setChildrenCollapsible(false);
    Splitter1_ = splitter("Splitter1", Qt::Vertical, pWebBrowser2_, pWebBrowser3_);
    Splitter1_->setStretchFactor(0, 1);
    Splitter1_->setChildrenCollapsible(false);
    pDBGrid1_ = half("pDBGrid1", pToolbar1_, Splitter3_);
    pWebBrowser1_ = half("pWebBrowser1", pToolbar2_, Splitter1_);
    Splitter_ = named(new HalvesSplitter(this), "Splitter");
    Splitter_->addWidget(pDBGrid1_);
    Splitter_->addWidget(pWebBrowser1_);
    // The grid half keeps its width when the window is resized; it folds
    // away whole or stays wider than its minimum.
    Splitter_->setStretchFactor(0, 0);
    Splitter_->setStretchFactor(1, 1);
    // Only the grid half can be dragged to zero width; this is also the state that
    // browserMaximized reports.
    Splitter_->setCollapsible(0, true);
    Splitter_->setCollapsible(1, false);
    connect(Splitter3_, &QSplitter::splitterMoved, this, &HistoryTabLayout::explorerSplitterMoved);
    connect(Splitter1_, &QSplitter::splitterMoved, this, &HistoryTabLayout::textViewSplitterMoved);
    Splitter_->setToolTip(uiText(cp("Нажатие кнопки на разделителе\r\nразворачивает/восстанавливает размеры \r\n"
                                  "окна встроенного web-браузера\r\n\r\nАналогичное действие доступно по клавише F4")));

    auto* layout = new QVBoxLayout(historyPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter_);
}

// The tab widget hides every page but the current one.
bool HistoryTabLayout::isCurrentTab() const
{
    auto* page = static_cast<QWidget*>(parent());
    // isVisibleTo checks against the window, so the answer does not depend on whether the window
    // itself is shown yet.
    return page->isVisibleTo(page->window());
}

void HistoryTabLayout::putFirstOnGridToolbar(QWidget* button)
{
    // Index 0 puts the button before every widget already on the toolbar.
    static_cast<QBoxLayout*>(pToolbar1_->layout())->insertWidget(0, button);
}

void HistoryTabLayout::putLastOnGridToolbar(QWidget* button) { pToolbar1_->layout()->addWidget(button); }

int HistoryTabLayout::gridHalfWidth() const
{
    // When the browser half is hidden, the splitter's sizes do not describe the grid, so the grid
    // panel's own width is returned.
    if (!pWebBrowser1_->isVisibleTo(Splitter_))
        return pDBGrid1_->width();
    return Splitter_->sizes().value(0);
}

void HistoryTabLayout::setGridHalfWidth(int width)
{
    // The total is never less than the width plus the handle plus one pixel. A 300-pixel width on
    // a splitter that is 1000 wide, with a 5-pixel handle, gives sizes 300 and 695. On a splitter
    // not yet laid out (width 0), it gives 300 and 1.
    int total = std::max(Splitter_->width(), width + Splitter_->handleWidth() + 1);
    Splitter_->setSizes({width, total - width - Splitter_->handleWidth()});
}

bool HistoryTabLayout::browserMaximized() const
{
    return pWebBrowser1_->isVisibleTo(Splitter_) && Splitter_->sizes().value(0) == 0;
}

void HistoryTabLayout::setBrowserMaximized(bool on)
{
    // Giving the grid half zero width collapses it. Switching off only shows the toolbar again;
    // the sizes stay as they are until setGridHalfWidth sets them.
    if (on)
        Splitter_->setSizes({0, Splitter_->width()});
    pToolbar1_->setVisible(!on);
}

void HistoryTabLayout::setMinGridWidth(int width) { pDBGrid1_->setMinimumWidth(width + 1); }

// A closed bottom area is as high as its status line and its splitter
// handle has nothing to move; an open one starts `wanted` pixels high.
void HistoryTabLayout::fixBottomArea(QSplitter* splitter, QWidget* area, int wanted, bool open)
{
    area->setMaximumHeight(open ? QWIDGETSIZE_MAX : wanted);
    splitter->handle(1)->setEnabled(open);
    // Before the first layout the height is 0, so the size hint stands in. With 600 pixels, a
    // wanted height of 20 and a 5-pixel handle, the sizes are 575 and 20, and the upper part never
    // goes below 1 pixel.
    int total = splitter->height() > 0 ? splitter->height() : splitter->sizeHint().height();
    splitter->setSizes({std::max(1, total - wanted - splitter->handleWidth()), wanted});
}

void HistoryTabLayout::setExplorerHeight(int height, bool shown)
{
    pCacheBrowser_->setVisible(shown);
    int statusLine = pDBGridSatatus_->sizeHint().height();
    // With a 24-pixel status line, an explorer of 200 pixels and spacing of 2, the area wants 226
    // pixels and stays resizable; hidden, it is fixed at 24.
    int above = shown ? height + pDBGrid3_->layout()->spacing() : 0;
    fixBottomArea(Splitter3_, pDBGrid3_, statusLine + above, shown);
}

int HistoryTabLayout::explorerHeight() const { return pCacheBrowser_->height(); }

int HistoryTabLayout::statusLineHeight() const { return pDBGridSatatus_->height(); }

void HistoryTabLayout::setTextViewHeight(int height, bool shown)
{
    fixBottomArea(Splitter1_, pWebBrowser3_, shown ? height : browserStatusBarHeight(), shown);
}

// With the page text hidden, what the status bar's row needs.
int HistoryTabLayout::browserStatusBarHeight() const
{
    // The status bar row is never given less than 18 pixels, even when its layout asks for less.
    return std::max(pWebBrowser3_->layout()->minimumSize().height(), 18);
}

int HistoryTabLayout::textViewHeight() const { return pWebBrowser3_->height(); }

}  // namespace tw
