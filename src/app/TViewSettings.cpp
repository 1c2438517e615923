/*
 * Builds the view-options tool window: ten named check boxes in two grids, each beside a greyed
 * label with its shortcut, a hidden radio group for the grid's line count, and Close and Reset
 * buttons. The object names given through `named` let other code find these widgets by name.
 * Callers go through options() to walk the boxes in window order, setQuietly() to apply stored
 * values without emitting toggled signals, and placeBeside() to size the dialog and move it next
 * to a button. Only Close is connected here; Reset and the boxes are left for the owner to
 * connect.
 */
#include "app/TViewSettings.h"

#include "common/ui/WidgetHelpers.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tw {
namespace {

// The caption passes through cp and then uiText, and `named` returns the widget it was given, so
// the box can be created and named in one expression.
QCheckBox* option(const char* name, const char* caption) { return named(new QCheckBox(uiText(cp(caption))), name); }

// A box with the key that inverts it at the right.
void addRow(QGridLayout* grid, QCheckBox* box, const char* key)
{
    // Adding at rowCount() appends each row below the ones added before, so rows appear in call
    // order.
    int row = grid->rowCount();
    grid->addWidget(box, row, 0);
    auto* label = new QLabel(QString::fromLatin1(key));
    // A disabled label is drawn greyed, so the shortcut reads as a hint rather than a control.
    label->setEnabled(false);
    grid->addWidget(label, row, 1, Qt::AlignRight);
}

}  // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without minimise, maximise or
// close buttons; the window is closed through Close or Esc.
TViewSettings::TViewSettings(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ViewSettings"));
    setWindowTitle(uiText(cp("Внешний вид")));
    // Not modal, so the main window keeps taking input, including the shortcuts shown here, while
    // the dialog is open.
    setModal(false);
    cbShowUrl = option("cbShowUrl", "Адрес");
    cbShowTitle = option("cbShowTitle", "Название");
    cbShowDt = option("cbShowDt", "Дата");
    cbShowMark = option("cbShowMark", "Метка");
    cbDBGridHeightAlign = option("cbDBGridHeightAlign", "Выравнивать высоту");
    cbShowDateRange = option("cbShowDateRange", "Диапазон дат");
    cbSwitchWebBrowser = option("cbSwitchWebBrowser", "Встроенный браузер");
    cbCacheBrowser = option("cbCacheBrowser", "Проводник кэша");
    cbCacheFileAsText = option("cbCacheFileAsText", "Текст страницы");
    cbGroupBySite = option("cbGroupBySite", "Группировать по сайту");

    auto* columns = named(new QGroupBox(uiText(cp(" Список истории посещений "))), "GroupBox1");
    auto* columnGrid = new QGridLayout(columns);
    addRow(columnGrid, cbShowUrl, "Ctrl-1");
    addRow(columnGrid, cbShowTitle, "Ctrl-2");
    addRow(columnGrid, cbShowDt, "Ctrl-3");
    addRow(columnGrid, cbShowMark, "Ctrl-4");
    addRow(columnGrid, cbDBGridHeightAlign, "Ctrl-5");
    auto* panels = new QGridLayout;
    addRow(panels, cbShowDateRange, "Ctrl-D");
    addRow(panels, cbSwitchWebBrowser, "Ctrl-H");
    addRow(panels, cbCacheBrowser, "Ctrl-E");
    addRow(panels, cbCacheFileAsText, "Ctrl-T");
    addRow(panels, cbGroupBySite, "Ctrl-S");

    rgDBGridView = named(new QGroupBox(uiText(cp("Web-ссылки в истории посещений"))), "rgDBGridView");
    rbOneLine = named(new QRadioButton(uiText(cp("В одну строку")), rgDBGridView), "rbOneLine");
    rbTwoLines = named(new QRadioButton(uiText(cp("В две строки")), rgDBGridView), "rbTwoLines");
    auto* viewBox = new QVBoxLayout(rgDBGridView);
    viewBox->addWidget(rbOneLine);
    viewBox->addWidget(rbTwoLines);
    // One radio button starts checked so the group always has a selection, although the group is
    // hidden just below.
    rbOneLine->setChecked(true);
    rgDBGridView->hide();

    bClose = named(new QPushButton(uiText(cp("Закрыть"))), "bClose");
    bReset = named(new QPushButton(uiText(cp("Восстановить"))), "bReset");
    bClose->setDefault(true);
    bClose->setAutoDefault(true);
    // With autoDefault off, Reset never becomes the temporary default when it has the focus, so
    // Enter always presses Close.
    bReset->setAutoDefault(false);
    // Close and Esc both end in reject(), which only hides this non-modal dialog.
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bClose);
    buttons->addWidget(bReset);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(columns);
    layout->addLayout(panels);
    layout->addWidget(rgDBGridView);
    layout->addLayout(buttons);
    // SetFixedSize pins the window to its layout's size hint, so the user cannot resize it and it
    // refits when its contents change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::vector<QCheckBox*> TViewSettings::options() const
{
    // The order follows the layout: the five boxes of the framed group first, then the five boxes
    // of the unframed panel grid.
    return {cbShowUrl,          cbShowTitle,    cbShowDt,          cbShowMark,   cbDBGridHeightAlign,
            cbShowDateRange,    cbSwitchWebBrowser, cbCacheBrowser, cbCacheFileAsText, cbGroupBySite};
}

void TViewSettings::setQuietly(QAbstractButton* box, bool checked)
{
    // The blocker restores the box's earlier blocked state when it goes out of scope, after
    // setChecked has run with no signal emitted.
    QSignalBlocker block(box);
    box->setChecked(checked);
}

// Its bottom edge a little below the button, its left edge at the button's
// right; never past the screen's right or top edge.
void TViewSettings::placeBeside(QWidget* anchor)
{
    // The size is settled first, because width() and height() below must already be the final
    // ones.
    adjustSize();
    // The point 7 pixels right of the anchor's right edge, at its bottom, in global coordinates.
    QPoint corner = anchor->mapToGlobal(QPoint(anchor->width() + 7, anchor->height()));
    // An anchor without a screen falls back to a 1920 by 1080 area at the origin.
    QRect screen = anchor->screen() ? anchor->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    // QRect(topLeft, size) has bottom = top + height − 1, so the frame ends one pixel above
    // `corner`.
    QRect frame(QPoint(corner.x(), corner.y() - height()), size());
    // With the screen's right edge at 1919, a width of 300 and a left edge of 1700, the frame's
    // right edge is 1999, so the frame moves left to 1919 − 300 − 1 = 1618.
    if (frame.right() + 1 >= screen.right())
        frame.moveLeft(screen.right() - width() - 1);
    if (frame.top() <= screen.top() + 1)
        frame.moveTop(screen.top() + 1);
    move(frame.topLeft());
}

}  // namespace tw
