#pragma once
// One row of the history table and the helpers that build and split its
// `item`: the URL, the first 426 characters of the title, then the dt text.
#include <QDate>

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

struct HistoryRecord {
    int32_t crc = 0;
    std::string dt;  // "yyyy.mm.dd hh:mm:ss"
    std::string item;
    int urllen = 0;
    int gzip = 0;
    int withtitle = 0;
    std::string mark = "F";
};

constexpr size_t kTitleLimit = 426;
constexpr size_t kDtLength = 19;
// The width of the `item` column: the longest text a filter pattern may be.
constexpr size_t kItemWidth = 2500;

std::string ComposeItem(std::string_view url, std::string_view title, std::string_view dt);

// The parts of an item: URL = the first urllen characters; title = what
// follows up to the last 19 characters; dt = the last 19 characters.
std::string ItemUrl(std::string_view item, int urllen);
std::string ItemTitle(std::string_view item, int urllen);
std::string ItemDt(std::string_view item);

// The zero date that stands for "no date": 30 December 1899.
QDate ZeroDate();

// The date in characters 1-4, 6-7 and 9-10 of a "yyyy.mm.dd..." text; the
// zero date on any failure.
QDate ParseDateText(std::string_view text);

}  // namespace tw
