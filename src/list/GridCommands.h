#pragma once
// What the history grid's commands compute without the grid: the sort
// arrows' cycle, the selection status text, and the row that stays current
// after a deletion.
#include <map>
#include <string>
#include <vector>

namespace tw {

enum class SortArrow { None, Descending, Ascending };

// The arrows of the columns that have one (the address and the date).
class SortArrows {
public:
    enum Column { Url, Dt };

    SortArrows() { arrows_[Dt] = SortArrow::Descending; }  // the start order

    // A click on a column's title: without Ctrl the other arrows go and
    // this one turns none -> descending -> ascending -> descending; with
    // Ctrl the others stay and this one turns none -> descending ->
    // ascending -> none.
    void click(Column column, bool ctrl);
    SortArrow arrow(Column column) const;
    // The query's order after a click on `column`.
    static std::string sortKey(Column column) { return column == Url ? "url" : "dt"; }
    bool ascending(Column column) const { return arrow(column) == SortArrow::Ascending; }

private:
    std::map<Column, SortArrow> arrows_;
};

// " Выделено: " + selected + " из " + total + " (" + current position + ")",
// code-page text; `currentRow` is 0-based.
std::string SelectionStatusText(long long selected, long long total, long long currentRow);

// The row to make current once the `selected` rows (ascending result
// rows) are deleted: the row after the last selected one, else the one
// before it; -1 when there is none. The number is a row of the old result.
long long RowAfterDeletion(const std::vector<long long>& selected, long long rowCount);

}  // namespace tw
