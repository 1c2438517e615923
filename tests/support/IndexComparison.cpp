/*
 * Runs one history query two ways and reports where the results differ. tieGroups cuts a result
 * into runs of consecutive rows that share a trimmed sort key and sorts each run, so that the
 * order of rows within a tie does not count. DifferenceFromStatement compares the two group lists,
 * their total row counts and the first and last crc that the index run reports. It returns the
 * differences it finds as one text.
 */
#include "support/IndexComparison.h"

#include "history/HistoryDatabase.h"

#include <algorithm>
#include <sstream>
#include <tuple>
#include <vector>

namespace tw::test {
namespace {

using RowValues = std::tuple<int32_t, std::string, std::string, int, bool>;

// One run of consecutive rows with the same sort key.
struct TieGroup {
    std::string key;
    std::vector<RowValues> rows;  // sorted: a multiset
};

// Trailing spaces are cut, e.g. "abc  " becomes "abc"; a key of only spaces becomes "" because
// npos + 1 wraps to 0.
std::string sortKeyOf(const HistoryRows& rows, size_t row, bool byUrl)
{
    std::string key(byUrl ? rows.item(row) : rows.dt(row));
    key.erase(key.find_last_not_of(' ') + 1);
    return key;
}

std::vector<TieGroup> tieGroups(const HistoryRows& rows, bool byUrl)
{
    std::vector<TieGroup> groups;
    for (size_t row = 0; row < rows.size(); ++row) {
        std::string key = sortKeyOf(rows, row, byUrl);
        // Only neighbours join a group, so the same key seen twice with another key between makes
        // two groups and the order across keys still counts.
        if (groups.empty() || groups.back().key != key)
            groups.push_back({key, {}});
        groups.back().rows.emplace_back(rows.crc(row), std::string(rows.dt(row)), std::string(rows.item(row)),
                                        rows.urllen(row), rows.marked(row));
    }
    for (auto& group : groups)
        std::sort(group.rows.begin(), group.rows.end());
    return groups;
}

bool inGroup(const TieGroup& group, int32_t crc)
{
    return std::any_of(group.rows.begin(), group.rows.end(), [&](const RowValues& r) { return std::get<0>(r) == crc; });
}

}  // namespace

std::string DifferenceFromStatement(HistoryDatabase& db, const std::function<void(HistoryQuery&)>& setup)
{
    HistoryQuery byStatement(db), byIndex(db);
    // Only the statement run has its method set; byIndex keeps the default, which is the in-memory
    // index.
    byStatement.method = HistoryQuery::Method::Statement;
    setup(byStatement);
    setup(byIndex);
    byStatement.RunHistoryQuery();
    byIndex.RunHistoryQuery();
    // The sort key decides whether rows are grouped by item text or by date text.
    bool byUrl = byStatement.SortKey == "url";
    std::vector<TieGroup> expected = tieGroups(byStatement.rows(), byUrl);
    std::vector<TieGroup> actual = tieGroups(byIndex.rows(), byUrl);

    std::ostringstream out;
    if (byStatement.rows().size() != byIndex.rows().size())
        out << "count " << byIndex.rows().size() << " instead of " << byStatement.rows().size() << "; ";
    if (expected.size() != actual.size())
        out << actual.size() << " tie groups instead of " << expected.size() << "; ";
    // Only the first differing group is described; later groups could differ only as a consequence
    // of it.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i].key != actual[i].key || expected[i].rows != actual[i].rows) {
            out << "group " << i << " differs (key \"" << actual[i].key << "\" instead of \"" << expected[i].key
                << "\", " << actual[i].rows.size() << " rows instead of " << expected[i].rows.size() << "); ";
            break;
        }
    }
    if (expected.empty()) {
        if (byIndex.FirstRowCrc != 0 || byIndex.LastRowCrc != 0)
            out << "end crcs of an empty result are not 0; ";
    } else if (!actual.empty() && (!inGroup(actual.front(), byIndex.FirstRowCrc) ||
                                   !inGroup(actual.back(), byIndex.LastRowCrc) ||
                                   !inGroup(expected.front(), byIndex.FirstRowCrc) ||
                                   !inGroup(expected.back(), byIndex.LastRowCrc))) {
        out << "first or last crc outside the first or last rows; ";
    }
    return out.str();
}

}  // namespace tw::test
