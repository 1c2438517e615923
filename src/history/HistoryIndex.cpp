#include "history/HistoryIndex.h"

#include "history/LikePattern.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <functional>
#include <mutex>
#include <thread>

namespace tw {
namespace {

using Row = HistoryIndex::Row;

// The engine orders text by its bytes with trailing blanks removed.
std::string_view withoutTrailingBlanks(std::string_view text)
{
    size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

bool lessText(std::string_view a, std::string_view b) { return withoutTrailingBlanks(a) < withoutTrailingBlanks(b); }

// The engine compares text of different lengths as if the shorter one were
// padded with blanks; `between` does so.
int comparePadded(std::string_view a, std::string_view b)
{
    size_t common = std::min(a.size(), b.size());
    if (int c = std::memcmp(a.data(), b.data(), common))
        return c;
    std::string_view longer = a.size() > b.size() ? a.substr(common) : b.substr(common);
    int sign = a.size() > b.size() ? 1 : -1;
    for (char c : longer)
        if (c != ' ')
            return static_cast<unsigned char>(c) > ' ' ? sign : -sign;
    return 0;
}

// Runs work(chunk, begin, end) over [0, count) in chunks on the machine's
// cores; small jobs stay on the calling thread. Stops handing out chunks
// once `cancel` is true.
void forChunks(size_t count, size_t chunks, const std::atomic<bool>* cancel,
               const std::function<void(size_t, size_t, size_t)>& work)
{
    size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (count < 50000)
        threads = 1;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t chunk; (chunk = next++) < chunks;) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return;
            work(chunk, count * chunk / chunks, count * (chunk + 1) / chunks);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i)
        helpers.emplace_back(worker);
    worker();
    for (auto& helper : helpers)
        helper.join();
}

constexpr size_t kChunks = 32;

// Sorting rows by their text as the engine orders it, with each row's text
// read once per 8 bytes instead of once per comparison: the rows are
// sorted by 8 bytes of text taken as one number, then the rows that tie are
// sorted by their next 8 bytes, and so on.
struct KeyedRow {
    uint64_t key;
    Row row;
};

// 8 bytes of `text` from `depth`, the first one highest; zeros past the end.
uint64_t keyAt(std::string_view text, size_t depth)
{
    unsigned char bytes[8] = {};
    if (depth < text.size())
        std::memcpy(bytes, text.data() + depth, std::min<size_t>(8, text.size() - depth));
    uint64_t key = 0;
    for (unsigned char byte : bytes)
        key = key << 8 | byte;
    return key;
}

template <class TextOf>
void sortKeyed(KeyedRow* begin, KeyedRow* end, size_t depth, const TextOf& textOf)
{
    for (KeyedRow* k = begin; k != end; ++k)
        k->key = keyAt(textOf(k->row), depth);
    std::sort(begin, end, [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
    for (KeyedRow* run = begin; run != end;) {
        KeyedRow* runEnd = run + 1;
        while (runEnd != end && runEnd->key == run->key)
            ++runEnd;
        if (runEnd - run > 1) {
            // A text that ends within these 8 bytes is a prefix of the
            // longer ones that tie with it, so it comes first.
            auto endsHere = [&](const KeyedRow& k) { return textOf(k.row).size() <= depth + 8; };
            KeyedRow* longer = std::partition(run, runEnd, endsHere);
            std::sort(run, longer, [&](const KeyedRow& a, const KeyedRow& b) {
                return textOf(a.row).size() < textOf(b.row).size();
            });
            if (runEnd - longer > 1)
                sortKeyed(longer, runEnd, depth + 8, textOf);
        }
        run = runEnd;
    }
}

// Every row of `rows` ordered by textOf(row) without trailing blanks.
template <class TextOf>
void sortByText(std::vector<Row>& rows, const TextOf& textOf)
{
    auto trimmed = [&](Row row) { return withoutTrailingBlanks(textOf(row)); };
    std::vector<KeyedRow> keyed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keyed[i].row = rows[i];
    sortKeyed(keyed.data(), keyed.data() + keyed.size(), 0, trimmed);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = keyed[i].row;
}

}  // namespace

std::string ColumnBytes::keep(std::string_view text) const
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(kept[static_cast<unsigned char>(c)]);
    return out;
}

// ------------------------------------------------------------ HistoryJournal

void HistoryJournal::insert(HistoryRecord record) { changes_.push_back({Kind::Insert, std::move(record)}); }

void HistoryJournal::remove(int32_t crc)
{
    HistoryRecord record;
    record.crc = crc;
    changes_.push_back({Kind::Remove, std::move(record)});
}

void HistoryJournal::setMark(int32_t crc, char mark)
{
    HistoryRecord record;
    record.crc = crc;
    record.mark = std::string(1, mark);
    changes_.push_back({Kind::SetMark, std::move(record)});
}

void HistoryJournal::setAllMarks(char mark)
{
    HistoryRecord record;
    record.mark = std::string(1, mark);
    changes_.push_back({Kind::SetAllMarks, std::move(record)});
}

void HistoryJournal::removeAll() { changes_.push_back({Kind::RemoveAll, {}}); }

// ------------------------------------------------------------------ CrcSlots

// The rows of each crc, removed ones included until the index is compacted:
// open addressing with linear probing over row numbers, several rows per crc
// allowed, 4 bytes a slot.
class HistoryIndex::CrcSlots {
public:
    explicit CrcSlots(const HistoryTable& table) : table_(table) { slots_.assign(16, kEmpty); }

    void reserve(size_t rows)
    {
        size_t capacity = slots_.size();
        while (capacity < rows * 2)
            capacity *= 2;
        if (capacity != slots_.size())
            rehash(capacity);
    }
    void insert(Row row)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(slots_.size() * 2);
        size_t slot = home(table_.crc(row));
        while (slots_[slot] != kEmpty)
            slot = (slot + 1) & mask();
        slots_[slot] = row;
        ++count_;
    }
    // Calls visit(row) for each live row of `crc`.
    template <class Visit>
    void forEach(int32_t crc, Visit visit) const
    {
        for (size_t slot = home(crc); slots_[slot] != kEmpty; slot = (slot + 1) & mask())
            if (table_.crc(slots_[slot]) == crc)
                visit(slots_[slot]);
    }
    size_t bytesHeld() const { return slots_.capacity() * sizeof(Row); }

private:
    static constexpr Row kEmpty = HistoryTable::kNoRow;
    size_t mask() const { return slots_.size() - 1; }
    size_t home(int32_t crc) const { return (static_cast<uint32_t>(crc) * 2654435761u) & mask(); }

    void rehash(size_t capacity)
    {
        std::vector<Row> old = std::move(slots_);
        slots_.assign(capacity, kEmpty);
        count_ = 0;
        for (Row row : old)
            if (row != kEmpty)
                insert(row);
    }
    const HistoryTable& table_;
    std::vector<Row> slots_;
    size_t count_ = 0;
};

// -------------------------------------------------------------- HistoryIndex

HistoryIndex::HistoryIndex(const ColumnBytes& bytes) : bytes_(bytes), crcs_(std::make_unique<CrcSlots>(table_)) {}

HistoryIndex::~HistoryIndex() = default;

void HistoryIndex::appendRow(const HistoryTable::Values& values)
{
    Row row = table_.append(values);
    size_t at = upperArena_.size();
    upperArena_.resize(at + values.item.size());
    for (size_t i = 0; i < values.item.size(); ++i)
        upperArena_.data()[at + i] = static_cast<char>(bytes_.upper[static_cast<unsigned char>(values.item[i])]);
    crcs_->insert(row);
}

void HistoryIndex::finishLoading()
{
    table_.shrinkToFit();
    // The two orders sort side by side with the rest.
    std::thread byDt([this] { byDt_ = allRowsSorted([this](Row row) { return table_.dt(row); }); });
    std::string_view items = table_.arena();
    upperArena_.resize(items.size());
    std::transform(items.begin(), items.end(), upperArena_.data(),
                   [this](char c) { return static_cast<char>(bytes_.upper[static_cast<unsigned char>(c)]); });
    rebuildCrcSlots();
    byDt.join();
}

void HistoryIndex::rebuildCrcSlots()
{
    crcs_ = std::make_unique<CrcSlots>(table_);
    crcs_->reserve(table_.size());
    for (Row row = 0; row < table_.size(); ++row)
        crcs_->insert(row);
}

const std::vector<Row>& HistoryIndex::itemOrder() const
{
    std::lock_guard lock(itemOrderMutex_);
    if (!itemOrdered_) {
        byItem_ = allRowsSorted([this](Row row) { return table_.item(row); });
        itemOrdered_ = true;
    }
    return byItem_;
}

template <class TextOf>
std::vector<Row> HistoryIndex::allRowsSorted(const TextOf& textOf) const
{
    std::vector<Row> rows(table_.size());
    for (Row row = 0; row < rows.size(); ++row)
        rows[row] = row;
    sortByText(rows, textOf);
    return rows;
}

bool HistoryIndex::lessByDt(Row a, Row b) const { return lessText(table_.dt(a), table_.dt(b)); }

bool HistoryIndex::lessByItem(Row a, Row b) const { return lessText(table_.item(a), table_.item(b)); }

std::string_view HistoryIndex::upperItem(Row row) const
{
    return upperArena_.view().substr(table_.itemOffset(row), table_.item(row).size());
}

void HistoryIndex::apply(const HistoryJournal& journal)
{
    std::unique_lock lock(mutex_);
    std::vector<Row> added;
    for (const HistoryJournal::Change& change : journal.changes_) {
        const HistoryRecord& r = change.record;
        switch (change.kind) {
        case HistoryJournal::Kind::Insert:
            // The row as the column keeps it, as a fresh load would read it.
            appendRow({r.crc, bytes_.keep(r.dt), bytes_.keep(r.item), r.urllen, r.gzip, r.withtitle, r.mark});
            added.push_back(static_cast<Row>(table_.size() - 1));
            break;
        case HistoryJournal::Kind::Remove:
            removeCrc(r.crc);
            break;
        case HistoryJournal::Kind::SetMark:
            setMarkOfCrc(r.crc, r.mark[0]);
            break;
        case HistoryJournal::Kind::SetAllMarks:
            setAllMarks(r.mark[0]);
            break;
        case HistoryJournal::Kind::RemoveAll:
            for (Row row = 0; row < table_.size(); ++row)
                if (!table_.removed(row))
                    removeCrc(table_.crc(row));
            break;
        }
    }
    mergeIntoOrders(std::move(added));
}

void HistoryIndex::removeCrc(int32_t crc)
{
    crcs_->forEach(crc, [&](Row row) {
        if (!table_.removed(row)) {
            table_.remove(row);
            ++removed_;
        }
    });
}

void HistoryIndex::setMarkOfCrc(int32_t crc, char mark)
{
    crcs_->forEach(crc, [&](Row row) {
        if (!table_.removed(row))
            table_.setMark(row, mark);
    });
}

void HistoryIndex::setAllMarks(char mark)
{
    for (Row row = 0; row < table_.size(); ++row)
        table_.setMark(row, mark);
}

// New rows join each order by one merge instead of a sort of everything.
void HistoryIndex::mergeIntoOrders(std::vector<Row> rows)
{
    std::erase_if(rows, [this](Row row) { return table_.removed(row); });
    if (rows.empty())
        return;
    auto merge = [&](std::vector<Row>& order, auto less) {
        std::sort(rows.begin(), rows.end(), less);
        std::vector<Row> merged;
        merged.reserve(order.size() + rows.size());
        std::merge(order.begin(), order.end(), rows.begin(), rows.end(), std::back_inserter(merged), less);
        order = std::move(merged);
    };
    merge(byDt_, [this](Row a, Row b) { return lessByDt(a, b); });
    // No search runs while changes apply, so the item order is not being made.
    if (itemOrdered_)
        merge(byItem_, [this](Row a, Row b) { return lessByItem(a, b); });
}

bool HistoryIndex::worthCompacting() const { return removed_ > 1000 && removed_ * 4 > table_.size(); }

std::shared_ptr<HistoryIndex> HistoryIndex::compacted() const
{
    std::shared_lock lock(mutex_);
    auto copy = std::make_shared<HistoryIndex>(bytes_);
    copy->table_ = table_;
    std::vector<Row> newNumber;
    copy->table_.compact(newNumber);
    copy->upperArena_.reserve(copy->table_.itemBytes());
    for (Row row = 0; row < table_.size(); ++row)
        if (newNumber[row] != HistoryTable::kNoRow)
            copy->upperArena_.append(upperItem(row));
    copy->rebuildCrcSlots();
    // The orders keep their sequence; only the numbers change.
    auto renumber = [&](const std::vector<Row>& from, std::vector<Row>& to) {
        to.reserve(copy->table_.size());
        for (Row row : from)
            if (newNumber[row] != HistoryTable::kNoRow)
                to.push_back(newNumber[row]);
    };
    renumber(byDt_, copy->byDt_);
    std::lock_guard itemLock(itemOrderMutex_);
    if (itemOrdered_) {
        renumber(byItem_, copy->byItem_);
        copy->itemOrdered_ = true;
    }
    return copy;
}

size_t HistoryIndex::bytesHeld() const
{
    return table_.bytesHeld() + upperArena_.capacity() + (byDt_.capacity() + byItem_.capacity()) * sizeof(Row) +
           crcs_->bytesHeld();
}

// Sets hits[row] for each row whose upper-cased item holds `word`. One
// search runs across the arena of a chunk of rows, which is much faster than
// one search per item; a hit that runs into the next item does not count.
void HistoryIndex::markHits(const std::string& word, std::vector<uint8_t>& hits, const std::atomic<bool>* cancel) const
{
    auto itemEnd = [this](size_t row) { return table_.itemOffset(Row(row)) + table_.item(Row(row)).size(); };
    forChunks(table_.size(), kChunks, cancel, [&](size_t, size_t begin, size_t end) {
        if (begin == end)
            return;
        const char* base = upperArena_.data();
        size_t at = table_.itemOffset(Row(begin));
        size_t stop = itemEnd(end - 1);
        size_t row = begin;
        while (at < stop) {
            auto* hit = static_cast<const char*>(::memmem(base + at, stop - at, word.data(), word.size()));
            if (!hit)
                break;
            size_t offset = hit - base;
            while (itemEnd(row) <= offset)
                ++row;
            if (offset + word.size() <= itemEnd(row)) {
                hits[row] = 1;
                at = itemEnd(row);
            } else {
                at = offset + 1;
            }
        }
    });
}

// passing[row] for each row that meets every condition, computed in the
// table's own order so that the records are read one after the other.
std::vector<uint8_t> HistoryIndex::passingRows(const HistoryFilter& filter, const std::atomic<bool>* cancel) const
{
    // The parameters reach the engine as the column would keep them.
    LikePattern pattern(bytes_.keep(filter.pattern));
    std::string startDt = bytes_.keep(filter.startDt), stopDt = bytes_.keep(filter.stopDt);
    const std::string* word = pattern.plainInfix();
    std::vector<uint8_t> passing(table_.size(), 0);
    if (word)
        markHits(*word, passing, cancel);
    auto passes = [&](Row row) {
        if (table_.removed(row) || !table_.titled(row))
            return false;
        if ((filter.markMode == MarkMode::MarkedOnly && table_.mark(row) != 'T') ||
            (filter.markMode == MarkMode::UnmarkedOnly && table_.mark(row) != 'F'))
            return false;
        std::string_view dt = table_.dt(row);
        if (comparePadded(dt, startDt) < 0 || comparePadded(dt, stopDt) > 0)
            return false;
        if (word)
            return passing[row] != 0;
        return pattern.matchesEverything() || pattern.matches(upperItem(row));
    };
    forChunks(table_.size(), kChunks, cancel, [&](size_t, size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row)
            passing[row] = passes(Row(row));
    });
    return passing;
}

std::optional<std::vector<Row>> HistoryIndex::select(const HistoryFilter& filter,
                                                     const std::atomic<bool>* cancel) const
{
    std::shared_lock lock(mutex_);
    std::vector<uint8_t> passing = passingRows(filter, cancel);

    // The pre-sorted order, filtered in chunks; descending reads it backwards.
    const std::vector<Row>& order = filter.byUrl ? itemOrder() : byDt_;
    std::vector<std::vector<Row>> parts(kChunks);
    forChunks(order.size(), kChunks, cancel, [&](size_t chunk, size_t begin, size_t end) {
        std::vector<Row>& part = parts[filter.ascending ? chunk : kChunks - 1 - chunk];
        if (filter.ascending) {
            for (size_t i = begin; i < end; ++i)
                if (passing[order[i]])
                    part.push_back(order[i]);
        } else {
            for (size_t i = end; i-- > begin;)
                if (passing[order[i]])
                    part.push_back(order[i]);
        }
    });
    if (cancel && cancel->load())
        return std::nullopt;
    size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    std::vector<Row> rows;
    rows.reserve(total);
    for (const auto& part : parts)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// A null dt reads as empty here and min() passes it over.
std::string_view HistoryIndex::minDt() const
{
    std::shared_lock lock(mutex_);
    for (Row row : byDt_)
        if (!table_.removed(row) && !table_.dt(row).empty())
            return table_.dt(row);
    return {};
}

std::string_view HistoryIndex::maxDt() const
{
    std::shared_lock lock(mutex_);
    for (auto row = byDt_.rbegin(); row != byDt_.rend(); ++row)
        if (!table_.removed(*row) && !table_.dt(*row).empty())
            return table_.dt(*row);
    return {};
}

std::optional<Row> HistoryIndex::titledRowOfUrl(int32_t crc, std::string_view url) const
{
    std::shared_lock lock(mutex_);
    std::optional<Row> found;
    crcs_->forEach(crc, [&](Row row) {
        std::string_view item = table_.item(row);
        if (!found && !table_.removed(row) && table_.titled(row) && static_cast<size_t>(table_.urllen(row)) == url.size() &&
            item.substr(0, url.size()) == url)
            found = row;
    });
    return found;
}

HistoryIndex::Counts HistoryIndex::counts() const
{
    std::shared_lock lock(mutex_);
    Counts counts;
    for (Row row = 0; row < table_.size(); ++row)
        if (!table_.removed(row)) {
            ++counts.all;
            counts.titled += table_.titled(row) ? 1 : 0;
        }
    return counts;
}

std::vector<Row> HistoryIndex::rowsOf(int32_t crc) const
{
    std::vector<Row> rows;
    crcs_->forEach(crc, [&](Row row) { rows.push_back(row); });
    return rows;
}

}  // namespace tw
