#pragma once
// A history database of a given size for the benchmarks: distinct pages
// with titles of three to eight words from a small bilingual vocabulary,
// one row in ten without a title, dates over the last half year.
#include <filesystem>
#include <string>
#include <vector>

namespace tw::bench {

// The words the titles and addresses are made of (UTF-8).
const std::vector<std::string>& HistoryWords();

// Creates the database in `data` and inserts `count` rows; answers the
// seconds it took, and in `titled` the rows with a title.
double FillHistory(const std::filesystem::path& data, long count, long& titled);

// The numbers of a comma-separated option value ("0,100000,1000000").
std::vector<long> NumberList(const std::string& text);

}  // namespace tw::bench
