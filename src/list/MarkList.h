#pragma once
// Mark-list files: plain text that saves the set of marked pages and loads
// it back. One line per marked page: its crc as signed decimal text,
// left-aligned in 15 characters, then the page's address (for people
// reading the file), then CR LF; text in the program's code page.
#include "history/HistoryDatabase.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The files live in DataPath + "Lists/"; both file dialogs open there.
std::string MarkListDirectory(const std::string& dataPath);
constexpr const char* kMarkListExtension = "lst";
// The name the open dialog offers.
constexpr const char* kMarkListPresetName = "Marked";
// A name chosen in a dialog: trimmed, with ".lst" added when it has no
// extension; empty when nothing usable was chosen (then nothing is done).
std::string CompleteMarkListName(const std::string& chosen);

constexpr size_t kCrcColumnWidth = 15;
// A list of every page of a large history stays far below this; a larger
// file is refused rather than read into memory.
constexpr long long kMaxMarkListSize = 256LL * 1024 * 1024;

// A file that cannot be read, written or understood. The text (code page)
// names the file and, for a bad line, its number.
class MarkListError : public std::runtime_error {
public:
    MarkListError(const std::string& text, std::string fileName, size_t line = 0)
        : std::runtime_error(text), fileName_(std::move(fileName)), line_(line)
    {
    }
    const std::string& fileName() const { return fileName_; }
    // The 1-based number of the bad line; 0 when the file as a whole failed.
    size_t line() const { return line_; }

private:
    std::string fileName_;
    size_t line_;
};

// One line of the file, CR LF included.
std::string MarkListLine(int32_t crc, std::string_view url);
std::string FormatMarkList(const std::vector<HistoryDatabase::MarkedRecord>& records);

// A crc as the file and the command line give it: optional sign, decimal
// digits, within 32 bits; nothing else.
std::optional<int32_t> ParseCrc(std::string_view text);

// The crcs of a whole file's text. Lines end in CR LF, LF or CR; blanks and
// tabs before the number and empty lines are skipped; the number ends at the
// first blank or control character and the rest of the line is ignored.
// Throws MarkListError at the first line that does not start with a valid
// crc.
std::vector<int32_t> ParseMarkList(std::string_view content, const std::string& fileName);
// Reads and checks the whole file; throws MarkListError.
std::vector<int32_t> ReadMarkList(const std::string& fileName);

// Writes every marked page of the whole history (not only the rows shown)
// in the order the database gives them, replacing an existing file only
// once the new one is written whole. The count of lines written. Throws
// MarkListError when the file cannot be written.
size_t SaveMarkList(HistoryDatabase& database, const std::string& fileName);

// Replaces the whole set of marks by the file's: rows not listed become
// unmarked, listed crcs that match no row change nothing. The file is read
// and checked first; a file that cannot be read or has a bad line throws
// MarkListError and no mark changes. The change is committed at once, or
// undone whole when the database fails. The count of crcs the file lists.
// `stopRequested`, asked between marks, undoes the whole load when it
// answers true (Ctrl+C or SIGTERM of the command line) and throws
// MarkListStopped.
size_t LoadMarkList(HistoryDatabase& database, const std::string& fileName,
                    const std::function<bool()>& stopRequested = {});

class MarkListStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tw
