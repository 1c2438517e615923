/*
 * Reads, checks, writes and applies mark-list files. Saving formats every marked record from the
 * database into lines and writes them through QSaveFile. Loading reads the file under a size limit
 * and parses every line into crcs before the database is touched. It then clears all marks and
 * sets the listed ones inside one database change. Parsing stops at the first bad line, and the
 * error carries the file name and the line number.
 */
#include "list/MarkList.h"

#include "common/Paths.h"
#include "common/RegularFile.h"
#include "common/Text.h"
#include "history/HistoryRecord.h"
#include "platform/CodePage.h"

#include <QSaveFile>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tw {
namespace {

// Every byte up to space in the unsigned range counts, so tab, CR and NUL end a number, as does
// DEL.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

// A bad line is quoted in the message, cut so that a binary file does not
// fill the screen.
std::string quoted(std::string_view text)
{
    constexpr size_t kShown = 40;
    // Example: a 50-character text shows its first 40 characters followed by ...".
    return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

// The next line of `content` from `pos`, without its end; `pos` moves past
// the end (CR LF, LF or CR).
std::string_view nextLine(std::string_view content, size_t& pos)
{
    size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
        end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end;
    // CR, LF or CR LF each end one line; CR CR ends two, the second of them empty.
    if (pos < content.size() && content[pos] == '\r')
        ++pos;
    if (pos < content.size() && content[pos] == '\n')
        ++pos;
    return line;
}

// The number a line starts with, or nothing for an empty line.
std::optional<int32_t> lineCrc(std::string_view line, const std::string& fileName, size_t lineNumber)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    size_t end = start;
    while (end < line.size() && !isBlankOrControl(line[end]))
        ++end;
    std::string_view number = line.substr(start, end - start);
    std::optional<int32_t> crc = ParseCrc(number);
    // When the line starts with a control character the number is empty, so the rest of the line
    // is quoted instead.
    if (!crc)
        throw MarkListError("the mark list <" + fileName + ">, line " + std::to_string(lineNumber) + ": " +
                                quoted(number.empty() ? line.substr(start) : number) +
                                " is not a valid crc; no mark was changed",
                            fileName, lineNumber);
    return crc;
}

// An address with a line break would split its line in two.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

}  // namespace

std::string MarkListDirectory(const std::string& dataPath) { return NormalizeDirectory(dataPath) + "Lists/"; }

std::string CompleteMarkListName(const std::string& chosen)
{
    std::string name = Trim(chosen);
    if (name.empty() || name.back() == '/')
        return {};
    // Example: " notes " becomes "notes.lst"; "notes.txt" keeps its own extension.
    if (!fsPath(name).has_extension())
        name += std::string(".") + kMarkListExtension;
    return name;
}

std::string MarkListLine(int32_t crc, std::string_view url)
{
    std::string line = std::to_string(crc);
    // Example: crc -42 gives "-42" and 12 blanks before the address; -2147483648 is the longest
    // number.
    line.resize(kCrcColumnWidth, ' ');  // at most 11 characters: never cut
    line += oneLine(std::string(url));
    line += "\r\n";
    return line;
}

std::string FormatMarkList(const std::vector<HistoryDatabase::MarkedRecord>& records)
{
    std::string content;
    for (const auto& record : records)
        content += MarkListLine(record.crc, ItemUrl(record.item, record.urllen));
    return content;
}

std::optional<int32_t> ParseCrc(std::string_view text)
{
    // from_chars takes no plus sign, so a leading one is dropped; "+-5" keeps it and fails.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<int32_t> ParseMarkList(std::string_view content, const std::string& fileName)
{
    std::vector<int32_t> crcs;
    size_t pos = 0;
    for (size_t lineNumber = 1; pos < content.size(); ++lineNumber)
        if (auto crc = lineCrc(nextLine(content, pos), fileName, lineNumber))
            crcs.push_back(*crc);
    return crcs;
}

std::vector<int32_t> ReadMarkList(const std::string& fileName)
{
    std::string content;
    try {
        content = ReadRegularFile(fileName, kMaxMarkListSize);
    } catch (const std::system_error& e) {
        // system_error is caught before runtime_error, which it derives from, so that open
        // failures report the error code's text.
        throw MarkListError("cannot open the mark list <" + fileName + ">: " + std::strerror(e.code().value()),
                            fileName);
    } catch (const std::runtime_error& e) {
        // Not a regular file, or too large.
        throw MarkListError("cannot open the mark list <" + fileName + ">: " + std::string(e.what()), fileName);
    }
    return ParseMarkList(content, fileName);
}

size_t SaveMarkList(HistoryDatabase& database, const std::string& fileName)
{
    if (!database.isOpen())
        throw std::runtime_error("the history database is not open");
    std::vector<HistoryDatabase::MarkedRecord> records = database.ListMarkedRecords();
    std::string content = FormatMarkList(records);
    // QSaveFile writes beside the target and only commit replaces it, so a failed write leaves an
    // existing list as it was.
    QSaveFile file(QString::fromStdString(fsPath(fileName).string()));
    // Stops at the first failing step; a short write counts as a failure and skips the commit.
    bool written = file.open(QIODevice::WriteOnly) &&
                   file.write(content.data(), static_cast<qint64>(content.size())) ==
                       static_cast<qint64>(content.size()) &&
                   file.commit();
    if (!written)
        throw MarkListError("cannot write the mark list <" + fileName + ">: " + fromQt(file.errorString()),
                            fileName);
    return records.size();
}

size_t LoadMarkList(HistoryDatabase& database, const std::string& fileName,
                    const std::function<bool()>& stopRequested)
{
    if (!database.isOpen())
        throw std::runtime_error("the history database is not open");
    // Reading and parsing finish before any mark changes, so a bad file throws with the marks
    // untouched.
    std::vector<int32_t> crcs = ReadMarkList(fileName);
    auto checkStop = [&] {
        if (stopRequested && stopRequested())
            throw MarkListStopped("the load was stopped; no mark was changed");
    };
    // An early stop is checked before the change starts, when nothing needs undoing.
    checkStop();
    database.CommitAsOneChange([&] {
        // All marks are cleared first, so pages the file omits end up unmarked.
        database.ClearAllMarks();
        for (size_t i = 0; i < crcs.size(); ++i) {
            // Asks at marks 0, 256, 512 and so on: 600 crcs ask three times.
            if (i % 256 == 0)
                checkStop();
            database.SetMarkTrue(crcs[i]);
        }
    });
    return crcs.size();
}

}  // namespace tw
