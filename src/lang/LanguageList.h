#pragma once
#include <string>
#include <vector>

namespace tw {

// The languages offered in BinPath: the names of its "*.lng" files without
// the ending, sorted by name without regard to case, so that every start
// lists them alike (a Linux folder lists its files in no fixed order).
std::vector<std::string> FillLanguageList(const std::string& binPath);

// The index of the language chosen at start-up: the stored index when it is
// valid for the list, else the default (1 for a Russian locale, else 0);
// -1 when the list is empty.
int ChooseLanguageIndex(int count, int stored, int defaultIndex);

// 1 when the user's locale is Russian (LC_ALL, LC_MESSAGES or LANG begins
// with "ru"), else 0.
int DefaultLanguageIndex();

}  // namespace tw
