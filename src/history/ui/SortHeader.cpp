/*
 * Draws a horizontal header whose sections are painted by the style and then overlaid with a
 * filled triangle for each section that has an arrow in the map. setArrow stores the arrow and
 * repaints the viewport.
 */
#include "history/ui/SortHeader.h"

#include <QPainter>
#include <QPolygon>

namespace tw {

SortHeader::SortHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

void SortHeader::setArrow(int section, SortArrow arrow)
{
    arrows_[section] = arrow;
    viewport()->update();
}

SortArrow SortHeader::arrow(int section) const
{
    auto it = arrows_.find(section);
    // A section never set reads as None.
    return it == arrows_.end() ? SortArrow::None : it->second;
}

void SortHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    // Saving and restoring around the style's painting keeps its pen and brush from leaking into
    // the arrow.
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    SortArrow a = arrow(logicalIndex);
    if (a == SortArrow::None || rect.width() < 16)
        return;
    // The triangle is at most 8 px and half the section height: a 10 px header gives 5; it sits 4
    // px from the right edge.
    int size = std::min(8, rect.height() / 2);
    int x = rect.right() - size - 4;
    int y = rect.center().y();
    // Ascending puts the base low and the apex high, so it points up.
    QPolygon triangle = a == SortArrow::Ascending
                            ? QPolygon({QPoint(x, y + size / 2), QPoint(x + size, y + size / 2), QPoint(x + size / 2, y - size / 2)})
                            : QPolygon({QPoint(x, y - size / 2), QPoint(x + size, y - size / 2), QPoint(x + size / 2, y + size / 2)});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    painter->drawPolygon(triangle);
    painter->restore();
}

}  // namespace tw
