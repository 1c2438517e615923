#include "app/HistoryTabLayout.h"

#include "common/ui/WidgetHelpers.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>

namespace tw {
namespace {

QSplitter* splitter(const char* name, Qt::Orientation orientation, QWidget* first, QWidget* second)
{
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
    static_cast<QBoxLayout*>(panel->layout())->setStretch(1, 1);
    return panel;
}

}  // namespace

QWidget* NamedPanel(const char* name, bool horizontal)
{
    auto* panel = named(new QWidget, name);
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

    QWidget* pDBGrid3 = NamedPanel("pDBGrid3", false);
    pDBGrid3->layout()->addWidget(pCacheBrowser_);
    pDBGrid3->layout()->addWidget(pDBGridSatatus_);
    static_cast<QBoxLayout*>(pDBGrid3->layout())->setStretch(0, 1);
    pCacheBrowser_->hide();  // the explorer is off at every start

    Splitter3_ = splitter("Splitter3", Qt::Vertical, pDBGrid2_, pDBGrid3);
    Splitter3_->setStretchFactor(0, 1);
    Splitter1_ = splitter("Splitter1", Qt::Vertical, pWebBrowser2_, pWebBrowser3_);
    Splitter1_->setStretchFactor(0, 1);
    Splitter_ = splitter("Splitter", Qt::Horizontal, half("pDBGrid1", pToolbar1_, Splitter3_),
                         half("pWebBrowser1", pToolbar2_, Splitter1_));
    Splitter_->setStretchFactor(1, 1);
    Splitter_->setToolTip(uiText(cp("Нажатие кнопки на разделителе\r\nразворачивает/восстанавливает размеры \r\n"
                                  "окна встроенного web-браузера\r\n\r\nАналогичное действие доступно по клавише F4")));

    auto* layout = new QVBoxLayout(historyPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter_);
}

void HistoryTabLayout::putFirstOnGridToolbar(QWidget* button)
{
    static_cast<QBoxLayout*>(pToolbar1_->layout())->insertWidget(0, button);
}

}  // namespace tw
