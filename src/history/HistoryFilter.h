#pragma once
// What the history grid asks for: the conditions and the order of the
// history query, in the form both ways of answering it take.
#include <string>

namespace tw {

enum class MarkMode { All, MarkedOnly, UnmarkedOnly };

struct HistoryFilter {
    // The inclusive range on the dt text: "yyyy.mm.dd 00:00:00" and
    // "yyyy.mm.dd 23:59:59".
    std::string startDt;
    std::string stopDt;
    // Matched with LIKE against the upper-cased item; already upper-cased.
    std::string pattern = "%";
    MarkMode markMode = MarkMode::All;
    bool byUrl = false;  // order by item instead of dt
    bool ascending = false;
};

}  // namespace tw
