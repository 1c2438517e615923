#pragma once
// The fetched result of the history query, held once in memory: a compact
// row table over one text arena. The grid's model reads it directly.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class HistoryRows {
public:
    // Display limits of the calculated fields.
    static constexpr size_t kUrlLimit = 255;
    static constexpr size_t kTitleLimit = 426;
    static constexpr size_t kDtUrlTitleLimit = 721;

    void clear();
    void reserve(size_t rows, size_t textBytes);
    void append(int32_t crc, std::string_view dt, std::string_view item, int urllen, int gzip, int withtitle,
                std::string_view mark);

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    int32_t crc(size_t row) const { return rows_[row].crc; }
    std::string_view dt(size_t row) const { return {rows_[row].dt.data(), rows_[row].dtLength}; }
    std::string_view item(size_t row) const { return {arena_.data() + rows_[row].offset, rows_[row].length}; }
    int urllen(size_t row) const { return rows_[row].urllen; }
    int gzip(size_t row) const { return rows_[row].gzip; }
    bool marked(size_t row) const { return rows_[row].mark == 'T'; }
    void setMarked(size_t row, bool marked) { rows_[row].mark = marked ? 'T' : 'F'; }

    // The page's URL: the first urllen characters of the item.
    std::string url(size_t row) const;
    // The calculated fields of the grid, cut at their limits.
    std::string Url(size_t row) const;
    std::string Title(size_t row) const;
    std::string DtUrlTitle(size_t row) const;

    // The first row with this crc, or -1.
    long long find(int32_t crc) const;

private:
    struct Row {
        int32_t crc;
        uint32_t length;
        uint64_t offset;
        int32_t urllen;
        uint8_t gzip;
        char mark;
        uint8_t dtLength;
        std::array<char, 19> dt;
    };
    // The item trimmed, its URL part and its title part.
    std::string_view trimmedItem(size_t row) const;
    std::string_view titlePart(size_t row) const;

    std::vector<Row> rows_;
    std::string arena_;
};

}  // namespace tw
