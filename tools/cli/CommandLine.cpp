/*
 * Turns the tool's argument list into a CommandLine in two passes, and throws UsageError at the
 * first problem. The first pass separates options from words. Each option must be known to some
 * command, and its value may come after '=' or as the next argument. It is applied at once, so a
 * bad date or sort key fails here. The second pass takes the first word as the command and looks
 * up its shape. It then rejects options that belong to other commands and checks the number of
 * operands. Last, it validates the operands of marks and mark.
 */
#include "CommandLine.h"

#include "list/MarkList.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

namespace tw::cli {
namespace {

// The number of operands a command accepts, as an inclusive range, and which non-global options it
// allows.
struct CommandShape {
    size_t minOperands;
    size_t maxOperands;
    std::vector<std::string> options;  // the command's own options
};

// Built once, on the first call, and shared by every lookup after that.
const std::map<std::string, CommandShape>& commands()
{
    static const std::map<std::string, CommandShape> shapes = {
        {"scan", {0, 0, {}}},
        {"retitle", {0, 0, {}}},
        {"queue", {0, 0, {"--now"}}},
        {"search", {0, 1, {"--from", "--to", "--marked", "--unmarked", "--sort", "--asc", "--count", "--index"}}},
        {"title", {1, 1, {"--gzip"}}},
        {"url", {1, 1, {}}},
        {"file", {1, 1, {}}},
        {"crc", {1, 1, {}}},
        {"backup", {0, 0, {}}},
        {"restore", {0, 1, {}}},
        {"marks", {2, 2, {}}},
        {"mark", {2, std::numeric_limits<size_t>::max(), {}}},
        {"paths", {0, 0, {}}},
        {"proxy", {0, 1, {}}},
    };
    return shapes;
}

bool takesValue(const std::string& option)
{
    // Both global and per-command options that need a value; every other option is a flag.
    static const std::vector<std::string> withValue = {"--cache", "--data", "--bin", "--from", "--to", "--sort"};
    return std::find(withValue.begin(), withValue.end(), option) != withValue.end();
}

bool isGlobal(const std::string& option)
{
    // Global options are accepted with any command; -h has already been rewritten to --help when
    // this is asked.
    return option == "--cache" || option == "--data" || option == "--bin" || option == "--help";
}

// Exactly "yyyy.mm.dd" in digits: Qt would also take a sign before the year.
QDate parseDate(const std::string& option, const std::string& text)
{
    // The shape test needs ten characters with dots at positions 4 and 7, and nothing but digits
    // and dots elsewhere. Qt then rejects an impossible month or day, and the year check rejects
    // year 0000.
    bool shaped = text.size() == 10 && text[4] == '.' && text[7] == '.' &&
                  std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
    QDate date = shaped ? QDate::fromString(QString::fromStdString(text), QStringLiteral("yyyy.MM.dd")) : QDate();
    if (!date.isValid() || date.year() < 1)
        throw UsageError(option + " wants a date as yyyy.mm.dd, not \"" + text + "\"");
    return date;
}

// Flags arrive with an empty value. When an option is given twice, the later value wins, except
// for the clash between --marked and --unmarked.
void apply(CommandLine& line, const std::string& option, const std::string& value)
{
    const CodePage& codePage = CodePage::current();
    if (option == "--help")
        line.help = true;
    else if (option == "--cache")
        line.cachePath = codePage.fromUtf8(value);
    else if (option == "--data")
        line.dataPath = codePage.fromUtf8(value);
    else if (option == "--bin")
        line.binPath = codePage.fromUtf8(value);
    else if (option == "--now")
        line.now = true;
    else if (option == "--gzip")
        line.gzip = true;
    else if (option == "--count")
        line.count = true;
    else if (option == "--asc")
        line.ascending = true;
    else if (option == "--index")
        line.index = true;
    else if (option == "--from")
        line.from = parseDate(option, value);
    else if (option == "--to")
        line.to = parseDate(option, value);
    else if (option == "--marked" || option == "--unmarked") {
        MarkMode mode = option == "--marked" ? MarkMode::MarkedOnly : MarkMode::UnmarkedOnly;
        // Repeating the same one of the two options is allowed; only mixing them fails.
        if (line.markMode != MarkMode::All && line.markMode != mode)
            throw UsageError("--marked and --unmarked exclude each other");
        line.markMode = mode;
    } else if (option == "--sort") {
        // Only these two keys are accepted; "dt" stays the default when --sort is absent.
        if (value != "dt" && value != "url")
            throw UsageError("--sort wants dt or url, not \"" + value + "\"");
        line.sortKey = value;
    }
}

// marks save|load FILE, mark on|off CRC...
void checkMarkOperands(CommandLine& line)
{
    // Both commands require at least two operands, so the action is always present here.
    const std::string& action = line.operands[0];
    if (line.command == "marks" && action != "save" && action != "load")
        throw UsageError("marks wants save or load, not \"" + CodePage::current().toUtf8(action) + "\"");
    if (line.command != "mark")
        return;
    if (action != "on" && action != "off")
        throw UsageError("mark wants on or off, not \"" + CodePage::current().toUtf8(action) + "\"");
    // Every operand after the action must parse as a crc; the first one that does not ends the
    // parse.
    for (size_t i = 1; i < line.operands.size(); ++i) {
        std::optional<int32_t> crc = ParseCrc(line.operands[i]);
        if (!crc)
            throw UsageError("\"" + CodePage::current().toUtf8(line.operands[i]) +
                             "\" is not a crc (a signed 32-bit decimal number)");
        line.crcs.push_back(*crc);
    }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::vector<std::string> options;
    std::vector<std::string> words;  // the command and its operands
    // Once "--" is seen, every later argument is a word, even one that starts with '-'.
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A negative crc is an operand, not an option.
        bool negativeNumber =
            argument.size() > 1 && argument[0] == '-' && std::isdigit(static_cast<unsigned char>(argument[1]));
        // A lone "-" is shorter than two characters, so it counts as a word.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-' || negativeNumber) {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h")
            argument = "--help";
        std::string option = argument;
        std::optional<std::string> value;
        // The split is at the first '='. "--sort=url" gives --sort with "url", and "--now=" gives
        // a value that the checks below reject.
        if (size_t equals = argument.find('='); equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // At this point the option only has to belong to some command, because the command word
        // may come later on the line.
        bool known = isGlobal(option) || takesValue(option) ||
                     std::any_of(commands().begin(), commands().end(), [&](const auto& entry) {
                         const auto& own = entry.second.options;
                         return std::find(own.begin(), own.end(), option) != own.end();
                     });
        if (!known)
            throw UsageError("unknown option " + option);
        if (takesValue(option) && !value) {
            // The next argument is taken as the value even when it starts with '-'.
            if (i + 1 >= arguments.size())
                throw UsageError(option + " wants a value");
            value = arguments[++i];
        } else if (!takesValue(option) && value) {
            throw UsageError(option + " takes no value");
        }
        apply(line, option, value.value_or(""));
        options.push_back(option);
    }
    // With --help, nothing else is checked, and no command is needed.
    if (line.help)
        return line;
    if (words.empty())
        throw UsageError("no command given");

    // The command word stays UTF-8 for the lookup; only the operands are converted to code-page
    // text.
    line.command = words.front();
    auto shape = commands().find(line.command);
    if (shape == commands().end())
        throw UsageError("unknown command " + line.command);
    // For example, "search --gzip" passes the first pass, because title owns --gzip, and is
    // rejected here.
    for (const std::string& option : options) {
        const auto& own = shape->second.options;
        if (!isGlobal(option) && std::find(own.begin(), own.end(), option) == own.end())
            throw UsageError(option + " does not go with " + line.command);
    }
    for (size_t i = 1; i < words.size(); ++i)
        line.operands.push_back(CodePage::current().fromUtf8(words[i]));
    if (line.operands.size() < shape->second.minOperands)
        throw UsageError(line.command + " wants an argument");
    if (line.operands.size() > shape->second.maxOperands)
        throw UsageError("too many arguments for " + line.command);
    // The operand count has already been checked, so these checks can index the operands safely.
    if (line.command == "marks" || line.command == "mark")
        checkMarkOperands(line);
    return line;
}

const char* UsageText()
{
    // A string literal, so the returned pointer stays valid for the whole run.
    return "usage: tracewood-cli [--cache DIR] [--data DIR] [--bin DIR] COMMAND [ARGUMENTS]\n"
           "\n"
           "  scan                 add every new or newer cache file to the history\n"
           "  queue [--now]        handle the proxy's queue files (--now: also the young ones)\n"
           "  retitle              read every page's title again and update the rows whose\n"
           "                       title changed (dates and marks stay); safe to stop and rerun\n"
           "  search [PATTERN] [--from yyyy.mm.dd] [--to yyyy.mm.dd] [--marked|--unmarked]\n"
           "         [--sort dt|url] [--asc] [--count] [--index]\n"
           "                       the history rows that match, one per line: date, URL, title\n"
           "                       (--index: answered from the in-memory index, as the window\n"
           "                       does, instead of by the database's statement)\n"
           "  title FILE [--gzip]  the title of a cache file\n"
           "  url FILE             the URL of a cache file\n"
           "  file URL             the cache file of a URL\n"
           "  crc TEXT             the history key of a URL\n"
           "  backup               pack the cache with the archiver of the settings and wait for it\n"
           "  restore [URL]        unpack every newer file of the archive, or only the page of URL\n"
           "                       and read it into the history again\n"
           "  marks save FILE      write the list of marked pages to FILE\n"
           "  marks load FILE      make the pages FILE lists the marked ones, all others\n"
           "                       unmarked; a file with a bad line changes nothing\n"
           "  mark on|off CRC...   mark or unmark the pages with these history keys\n"
           "  paths                where this installation finds its parts: the program's\n"
           "                       folder, BinPath, the language files found there and the\n"
           "                       naming library (exit status 2 when it cannot be loaded)\n"
           "  proxy [HOST:PORT]    the Proxy setting (the address the embedded browser and the\n"
           "                       caching proxy use), or set it\n"
           "\n"
           "The settings are those of Tracewood; --cache, --data and --bin replace\n"
           "CachePath, DataPath and BinPath for this run.\n"
           "Exit status: 0 done, 1 usage error, 2 the settings or the database failed\n"
           "(a scan or queue check that could not write the history stops there and keeps\n"
           "what it committed; a queue check that could not remove its queue files also\n"
           "ends with 2), 128+N interrupted by signal N; backup and restore: the\n"
           "archiver's status, 2 when it could not start or the page did not come back.\n";
}

}  // namespace tw::cli
