#pragma once
// The window's reads of the history. Once the in-memory index has loaded
// they are answered from it, so that the window never waits for the
// database's lock while the worker writes; before that (at start-up) by the
// database's statements. The window's thread only: the index changes there.
#include "history/HistoryDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// The crc of the titled row whose URL is exactly `url`, as FindCrcByUrl.
std::optional<int32_t> FindPageCrc(HistoryDatabase& database, const std::string& url);

// The stored row of a page, as FindRecordByCrc.
std::optional<HistoryDatabase::StoredPage> FindStoredPage(HistoryDatabase& database, int32_t crc);

// The two counters of the Service tab: rows that may be shown, and all rows.
struct RecordCounts {
    long long titled = 0;
    long long all = 0;
};
RecordCounts CountRecords(HistoryDatabase& database);

// The latest visit of the whole table, as MaxDateText.
std::string LatestVisitText(HistoryDatabase& database);

}  // namespace tw
