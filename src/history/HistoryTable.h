#pragma once
// Rows of the history table held compactly in memory: one arena for the item
// bytes and one fixed-size record per row, no string of its own per row.
// Rows are numbered in the order they were appended; a removed row stays in
// place as a tombstone until the owner compacts the table.
#include "history/ByteArena.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class HistoryTable {
public:
    using Row = uint32_t;

    // The column values of one row, as the database gives them. `mark` is
    // the column's text ("" for null).
    struct Values {
        int32_t crc = 0;
        std::string_view dt;
        std::string_view item;
        int urllen = 0;
        int gzip = 0;
        int withtitle = 0;
        std::string_view mark;
    };

    void clear();
    void reserve(size_t rows, size_t itemBytes);
    // Gives back what growing left unused.
    void shrinkToFit();
    // Appends a row and answers its number.
    Row append(const Values& values);

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    size_t itemBytes() const { return arena_.size(); }
    // Every row's item, one after the other, at the rows' offsets.
    std::string_view arena() const { return arena_.view(); }
    // Memory held, in bytes, for the memory figures of the benchmark.
    size_t bytesHeld() const { return records_.capacity() * sizeof(Record) + arena_.capacity(); }

    int32_t crc(Row row) const { return records_[row].crc; }
    std::string_view dt(Row row) const { return {records_[row].dt.data(), records_[row].dtLength}; }
    std::string_view item(Row row) const { return {arena_.data() + records_[row].offset, records_[row].length}; }
    size_t itemOffset(Row row) const { return records_[row].offset; }
    int urllen(Row row) const { return records_[row].urllen; }
    int gzip(Row row) const { return (records_[row].flags & kGzip) ? 1 : 0; }
    // withtitle = 1: the row may be shown.
    bool titled(Row row) const { return records_[row].flags & kTitled; }
    bool marked(Row row) const { return records_[row].mark == 'T'; }
    // The mark column's first byte, 0 for null or empty.
    char mark(Row row) const { return records_[row].mark; }
    bool removed(Row row) const { return records_[row].flags & kRemoved; }

    void setMark(Row row, char mark) { records_[row].mark = mark; }
    void remove(Row row) { records_[row].flags |= kRemoved; }

    // Drops the removed rows; `newNumber[old]` is the row's new number, or
    // kNoRow for a dropped one.
    static constexpr Row kNoRow = UINT32_MAX;
    void compact(std::vector<Row>& newNumber);

private:
    friend class HistoryIndexSnapshot;
    static constexpr uint8_t kTitled = 1, kGzip = 2, kRemoved = 4;
    struct Record {
        int32_t crc;
        uint32_t offset;
        uint16_t length;
        uint16_t urllen;
        std::array<char, 19> dt;
        uint8_t dtLength;
        uint8_t flags;
        char mark;
    };
    static_assert(sizeof(Record) <= 36);

    std::vector<Record> records_;
    ByteArena arena_;
};

}  // namespace tw
