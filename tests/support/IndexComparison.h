#pragma once
// The history query answered twice, through the statement and through the
// in-memory index, and the two results compared.
#include "history/HistoryQuery.h"

#include <functional>
#include <string>

namespace tw::test {

// Runs the query that `setup` configures both ways and describes where the
// index's answer differs from the statement's; empty when they agree. Rows
// that tie on the sort key may come in any order, so the results are
// compared as a sequence of tie groups, each as a multiset of rows; the
// first and last crc must belong to the first and last group.
std::string DifferenceFromStatement(HistoryDatabase& db, const std::function<void(HistoryQuery&)>& setup);

}  // namespace tw::test
