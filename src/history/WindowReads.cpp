/*
 * Answers four reads for the window, each either from the in-memory index once it has loaded or
 * from the database's own statements until then. loadedIndex makes that choice afresh on each
 * call, so the same function can switch sources between calls once loading finishes.
 */
#include "history/WindowReads.h"

#include "ingest/UrlCrc.h"

namespace tw {
namespace {

// The index with the worker's writes so far, or null before it has loaded
// (asking then would load it here, reading the whole table).
std::shared_ptr<const HistoryIndex> loadedIndex(HistoryDatabase& database)
{
    // A closed database also gives null, which sends each read to the statements.
    return database.isOpen() && database.historyIndexLoaded() ? database.historyIndex() : nullptr;
}

}  // namespace

std::optional<int32_t> FindPageCrc(HistoryDatabase& database, const std::string& url)
{
    // With the index, the crc is computed here from the URL and then looked up together with the
    // URL among titled rows.
    if (auto index = loadedIndex(database)) {
        int32_t crc = UrlCrc(url);
        if (index->titledRowOfUrl(crc, url))
            return crc;
        return std::nullopt;
    }
    std::string crc = database.FindCrcByUrl(url);
    if (crc.empty())
        return std::nullopt;
    // The statement answers the crc as text, and an empty text means no row. stol then gives a
    // long, which is narrowed to int32_t.
    return static_cast<int32_t>(std::stol(crc));
}

std::optional<HistoryDatabase::StoredPage> FindStoredPage(HistoryDatabase& database, int32_t crc)
{
    auto index = loadedIndex(database);
    if (!index)
        return database.FindRecordByCrc(crc);
    // The index is read under a shared lock on its mutex for the whole loop.
    std::shared_lock lock(index->mutex());
    for (HistoryIndex::Row row : index->rowsOf(crc)) {
        const HistoryTable& table = index->table();
        // Removed rows among rowsOf(crc) are skipped, and the first live one is answered.
        if (!table.removed(row))
            return HistoryDatabase::StoredPage{std::string(table.dt(row)), std::string(table.item(row)),
                                               table.urllen(row)};
    }
    return std::nullopt;
}

RecordCounts CountRecords(HistoryDatabase& database)
{
    if (auto index = loadedIndex(database)) {
        HistoryIndex::Counts counts = index->counts();
        // The index's counts are converted to long long to match the database counters' type.
        return {static_cast<long long>(counts.titled), static_cast<long long>(counts.all)};
    }
    // Before the index loads, the two counts come from two separate statements.
    return {database.CountTitledRecords(), database.CountAllRecords()};
}

std::string LatestVisitText(HistoryDatabase& database)
{
    if (auto index = loadedIndex(database))
        return std::string(index->maxDt());
    return database.MaxDateText();
}

}  // namespace tw
