#include "list/GridColumns.h"

namespace tw {
namespace {

// The address column takes two fifths of what the date leaves; the title
// takes whatever is left after every shown column.
void fitWithTitle(GridColumnLayout& layout, const GridColumnOptions& o, const GridColumnMeasures& m)
{
    int base = m.gridHalfWidth - (m.margin + 17) - (o.dt ? layout.dt : 0);
    layout.url = static_cast<int>(0.4 * base);
    layout.title = m.gridHalfWidth - m.margin - (o.url ? layout.url : 0) - (o.dt ? layout.dt : 0) -
                   (o.mark ? m.markWidth + 1 : 0) + (o.url ? 0 : 1);
}

void fitWithoutTitle(GridColumnLayout& layout, const GridColumnOptions& o, const GridColumnMeasures& m)
{
    int dateRoom = layout.dt + (m.margin - 1);
    layout.url = m.gridHalfWidth - (o.dt ? dateRoom : 0) - (o.mark ? m.markWidth + 1 : 0);
}

}  // namespace

GridColumnLayout LayOutGridColumns(const GridColumnOptions& o, const GridColumnMeasures& m, bool fit)
{
    GridColumnLayout layout;
    layout.fit = fit;
    layout.markShown = o.mark;
    layout.mark = m.markWidth;
    if (o.twoLines) {
        // The first column alone carries the page; the mark keeps its place.
        layout.urlShown = o.url;
        layout.titleShown = layout.dtShown = false;
        layout.fit = true;
        layout.url = m.gridHalfWidth - m.margin;
        return layout;
    }
    layout.urlShown = o.url;
    layout.titleShown = o.title;
    layout.dtShown = o.dt;
    if (!fit)
        return layout;
    layout.dt = m.dateWidth;
    if (o.title)
        fitWithTitle(layout, o, m);
    else
        fitWithoutTitle(layout, o, m);
    if (m.largeFonts && !o.dt) {
        if (o.url)
            ++layout.url;
        else if (o.title)
            ++layout.title;
    }
    return layout;
}

}  // namespace tw
