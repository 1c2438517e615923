/*
 * Keeps the per-column sort arrow state, builds the selection status line from a message template,
 * and picks the row to keep current after deleting rows.
 */
#include "list/GridCommands.h"

#include "common/Text.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

namespace tw {

void SortArrows::click(Column column, bool ctrl)
{
    // Read before clearing: without Ctrl only a descending arrow flips to ascending, and anything
    // else becomes descending.
    SortArrow now = arrow(column);
    if (!ctrl) {
        arrows_.clear();
        arrows_[column] = now == SortArrow::Descending ? SortArrow::Ascending : SortArrow::Descending;
        return;
    }
    arrows_[column] = now == SortArrow::None         ? SortArrow::Descending
                      : now == SortArrow::Descending ? SortArrow::Ascending
                                                     : SortArrow::None;
}

SortArrow SortArrows::arrow(Column column) const
{
    auto it = arrows_.find(column);
    return it == arrows_.end() ? SortArrow::None : it->second;
}

// The language file's template, with %1, %2 and %3 for the three numbers;
// the Russian one until a file is loaded.
std::string SelectionStatusText(long long selected, long long total, long long currentRow)
{
    std::string text = MsgOr("Msg.SelectionStatus", cp(" Выделено: %1 из %2 (%3)"));
    text = ReplaceAll(text, "%1", std::to_string(selected));
    text = ReplaceAll(text, "%2", std::to_string(total));
    // Rows are 0-based and the text is 1-based: row 0 shows as (1).
    return ReplaceAll(text, "%3", std::to_string(currentRow + 1));
}

long long RowAfterDeletion(const std::vector<long long>& selected, long long rowCount)
{
    if (selected.empty())
        return -1;
    long long last = selected.back();
    // The back element is taken as the largest, so `selected` must be ascending. Example: {3, 5}
    // of 10 rows gives 6; of 6 rows, 4; {0} of 1 row, -1.
    if (last + 1 < rowCount)
        return last + 1;
    return last - 1 >= 0 ? last - 1 : -1;
}

}  // namespace tw
