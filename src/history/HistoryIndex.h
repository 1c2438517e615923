#pragma once
// Every row of the history table in memory, so that the grid's query is
// answered without a statement: the rows compactly (HistoryTable), their
// items upper-cased with the database's own table, the rows pre-sorted by dt
// and by item, and the rows of each crc.
//
// Changes reach the index as a journal of what was written to the database
// (HistoryDatabase keeps it). Applying a journal never renumbers rows:
// removed rows stay as tombstones until compacted() makes a new index, so a
// result that holds row numbers stays readable.
#include "history/HistoryFilter.h"
#include "history/HistoryRecord.h"
#include "history/HistoryTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace tw {

// How the item column treats each byte value, as the engine answers: what
// it keeps of a byte the program writes (a byte its character set lacks
// becomes another) and what upper() makes of each kept byte.
struct ColumnBytes {
    std::array<unsigned char, 256> kept;
    std::array<unsigned char, 256> upper;
    // The text as the column holds it once written.
    std::string keep(std::string_view text) const;
};

// Writes done to the database and not yet applied to the index, in order.
class HistoryJournal {
public:
    void insert(HistoryRecord record);
    void remove(int32_t crc);
    void setMark(int32_t crc, char mark);
    void setAllMarks(char mark);
    void removeAll();
    bool empty() const { return changes_.empty(); }
    size_t size() const { return changes_.size(); }
    void clear() { changes_.clear(); }
    // Forgets every change after the first `size`.
    void truncate(size_t size) { changes_.resize(std::min(size, changes_.size())); }

private:
    friend class HistoryIndex;
    enum class Kind { Insert, Remove, SetMark, SetAllMarks, RemoveAll };
    struct Change {
        Kind kind;
        HistoryRecord record;  // the inserted row; crc and mark for the others
    };
    std::vector<Change> changes_;
};

class HistoryIndex {
public:
    using Row = HistoryTable::Row;

    explicit HistoryIndex(const ColumnBytes& bytes);
    ~HistoryIndex();

    // Loading: every row of the table, then finishLoading() upper-cases the
    // items, hashes the crcs and sorts, each once for all rows.
    void reserve(size_t rows, size_t itemBytes) { table_.reserve(rows, itemBytes); }
    void add(const HistoryTable::Values& values) { table_.append(values); }
    void finishLoading();

    void apply(const HistoryJournal& journal);
    // Removed rows are worth dropping once they make up a good part.
    bool worthCompacting() const;
    // A new index with the same rows, renumbered without the removed ones.
    std::shared_ptr<HistoryIndex> compacted() const;

    const HistoryTable& table() const { return table_; }
    const ColumnBytes& columnBytes() const { return bytes_; }
    size_t liveRows() const { return table_.size() - removed_; }
    // The memory the index holds, in bytes.
    size_t bytesHeld() const;

    // The rows of the query's result, in its order; nullopt when `cancel`
    // became true on the way. Safe to call from several threads at once.
    std::optional<std::vector<Row>> select(const HistoryFilter& filter,
                                           const std::atomic<bool>* cancel = nullptr) const;

    // The earliest dt of the rows that are not removed, as min(dt) answers;
    // empty for none.
    std::string_view minDt() const;

    // The latest dt of the rows that are not removed, as max(dt) answers.
    std::string_view maxDt() const;

    // The rows of a crc, removed ones included (a result may still show them).
    std::vector<Row> rowsOf(int32_t crc) const;
    // The live row whose URL is exactly `url` and that may be shown, as the
    // database's look-up by URL answers; `crc` is the URL's UrlCrc, which
    // every writer of the table keys the row with.
    std::optional<Row> titledRowOfUrl(int32_t crc, std::string_view url) const;

    // The live rows, and those that may be shown, as count() answers.
    struct Counts {
        size_t all = 0;
        size_t titled = 0;
    };
    Counts counts() const;

    // Searches hold it shared; apply() takes it exclusively, so a search
    // running on another thread never sees a half-applied change.
    std::shared_mutex& mutex() const { return mutex_; }

private:
    friend class HistoryIndexSnapshot;
    class CrcSlots;
    void appendRow(const HistoryTable::Values& values);
    void rebuildCrcSlots();
    // Every row, ordered by textOf(row) as the engine orders text.
    template <class TextOf>
    std::vector<Row> allRowsSorted(const TextOf& textOf) const;
    void removeCrc(int32_t crc);
    void setMarkOfCrc(int32_t crc, char mark);
    void setAllMarks(char mark);
    void mergeIntoOrders(std::vector<Row> rows);
    void markHits(const std::string& word, std::vector<uint8_t>& hits, const std::atomic<bool>* cancel) const;
    std::vector<uint8_t> passingRows(const HistoryFilter& filter, const std::atomic<bool>* cancel) const;
    std::string_view upperItem(Row row) const;
    bool lessByDt(Row a, Row b) const;
    bool lessByItem(Row a, Row b) const;

    ColumnBytes bytes_;
    HistoryTable table_;
    ByteArena upperArena_;  // the items upper-cased, at the same offsets
    std::vector<Row> byDt_;  // every row, ascending
    // By item, made when a result first asks for it: that order is rarely
    // wanted and takes the longest to sort.
    const std::vector<Row>& itemOrder() const;
    mutable std::mutex itemOrderMutex_;
    mutable std::vector<Row> byItem_;
    mutable bool itemOrdered_ = false;
    std::unique_ptr<CrcSlots> crcs_;
    size_t removed_ = 0;
    mutable std::shared_mutex mutex_;
};

}  // namespace tw
