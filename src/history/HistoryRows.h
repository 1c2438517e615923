#pragma once
// The result of the history query as the grid reads it: row numbers into a
// compact table (the history index, or the rows a statement fetched), in the
// result's order. Nothing of a row is copied per query.
#include "history/HistoryTable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class HistoryRows {
public:
    using Row = HistoryTable::Row;

    // Display limits of the calculated fields.
    static constexpr size_t kUrlLimit = 255;
    static constexpr size_t kTitleLimit = 426;
    static constexpr size_t kDtUrlTitleLimit = 721;

    HistoryRows() = default;
    // `rows` number rows of `table`, which stays alive as long as this does.
    HistoryRows(std::shared_ptr<const HistoryTable> table, std::vector<Row> rows);

    void clear();
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The result's row numbers into table().
    const std::vector<Row>& rowNumbers() const { return rows_; }
    const HistoryTable* table() const { return table_.get(); }

    // The columns of the result's row `row`.
    int32_t crc(size_t row) const { return table_->crc(rows_[row]); }
    std::string_view dt(size_t row) const { return table_->dt(rows_[row]); }
    std::string_view item(size_t row) const { return table_->item(rows_[row]); }
    int urllen(size_t row) const { return table_->urllen(rows_[row]); }
    int gzip(size_t row) const { return table_->gzip(rows_[row]); }
    bool marked(size_t row) const { return table_->marked(rows_[row]); }

    // The page's URL: the first urllen characters of the item.
    std::string url(size_t row) const;
    // The calculated fields of the grid, cut at their limits.
    std::string Url(size_t row) const;
    std::string Title(size_t row) const;
    std::string DtUrlTitle(size_t row) const;

    // The first result row with this crc, or -1.
    long long find(int32_t crc) const;

private:
    // The item trimmed and its title part.
    std::string_view trimmedItem(size_t row) const;
    std::string_view titlePart(size_t row) const;

    std::shared_ptr<const HistoryTable> table_;
    std::vector<Row> rows_;
};

}  // namespace tw
