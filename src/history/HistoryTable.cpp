/*
 * Stores rows as a vector of fixed-size records plus one byte arena holding every item back to
 * back. Each record points at its item by a 32-bit offset and a 16-bit length and keeps dt inline.
 * Removal only sets a flag; compact then copies the surviving items into a fresh arena and
 * renumbers the records.
 */
#include "history/HistoryTable.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tw {

void HistoryTable::clear()
{
    records_.clear();
    arena_.clear();
}

void HistoryTable::reserve(size_t rows, size_t itemBytes)
{
    records_.reserve(rows);
    arena_.reserve(itemBytes);
}

void HistoryTable::shrinkToFit()
{
    records_.shrink_to_fit();
    arena_.shrinkToFit();
}

HistoryTable::Row HistoryTable::append(const Values& values)
{
    // A text column holds at most 32765 bytes; the offsets are 32-bit.
    if (values.item.size() > std::numeric_limits<uint16_t>::max() ||
        arena_.size() + values.item.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("the history does not fit the in-memory table");
    // Value-initialised, so unused dt bytes and the flags start at zero.
    Record record{};
    record.crc = values.crc;
    record.offset = static_cast<uint32_t>(arena_.size());
    record.length = static_cast<uint16_t>(values.item.size());
    // urllen is clamped into 0..65535 and is not compared with the item's length.
    record.urllen = static_cast<uint16_t>(std::clamp(values.urllen, 0, int(std::numeric_limits<uint16_t>::max())));
    // A dt longer than 19 bytes is cut. dtLength keeps the real length, so dt() never shows
    // padding bytes.
    record.dtLength = static_cast<uint8_t>(std::min(values.dt.size(), record.dt.size()));
    std::copy_n(values.dt.begin(), record.dtLength, record.dt.begin());
    // withtitle counts only when it is exactly 1, while any nonzero gzip sets its flag.
    record.flags = static_cast<uint8_t>((values.withtitle == 1 ? kTitled : 0) | (values.gzip != 0 ? kGzip : 0));
    // An empty or null mark is stored as byte 0, which marked() reads as unmarked.
    record.mark = values.mark.empty() ? '\0' : values.mark[0];
    arena_.append(values.item);
    records_.push_back(record);
    return static_cast<Row>(records_.size() - 1);
}

void HistoryTable::compact(std::vector<Row>& newNumber)
{
    // Every entry starts as kNoRow, so the rows skipped below stay marked as dropped.
    newNumber.assign(records_.size(), kNoRow);
    ByteArena arena;
    arena.reserve(arena_.size());
    size_t kept = 0;
    for (size_t row = 0; row < records_.size(); ++row) {
        Record record = records_[row];
        if (record.flags & kRemoved)
            continue;
        arena.append(arena_.view().substr(record.offset, record.length));
        // The new offset is where the item was just appended; for example, kept items of 10 and 5
        // bytes land at offsets 0 and 10.
        record.offset = static_cast<uint32_t>(arena.size() - record.length);
        newNumber[row] = static_cast<Row>(kept);
        // `kept` never exceeds `row`, so rewriting in place only overwrites records that have
        // already been read.
        records_[kept++] = record;
    }
    records_.resize(kept);
    records_.shrink_to_fit();
    arena.shrinkToFit();
    // The new arena replaces the old one only after every item has been copied out of it.
    arena_ = std::move(arena);
}

}  // namespace tw
