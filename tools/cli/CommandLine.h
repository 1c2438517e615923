#pragma once
// The arguments of tracewood-cli, parsed and checked against the command
// they belong to. Arguments arrive as UTF-8 and are kept as code-page text.
#include "history/HistoryQuery.h"

#include <QDate>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::cli {

// A command line the program cannot run; its text says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;                // "scan", "queue", "search", ...
    std::vector<std::string> operands;  // code-page text
    bool help = false;

    // Replace the settings of the same name for this run only.
    std::optional<std::string> cachePath;
    std::optional<std::string> dataPath;
    std::optional<std::string> binPath;

    bool now = false;   // queue: ignore the age rule
    bool gzip = false;  // title: decompress first
    // search
    bool count = false;
    bool ascending = false;
    bool index = false;  // answer from the in-memory index
    std::string sortKey = "dt";
    MarkMode markMode = MarkMode::All;
    std::optional<QDate> from;
    std::optional<QDate> to;
    // mark on|off: the pages' crcs
    std::vector<int32_t> crcs;

    bool hasOverrides() const { return cachePath || dataPath || binPath; }
};

// `arguments` without the program name, UTF-8 as the terminal gives them.
// Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text (UTF-8).
const char* UsageText();

}  // namespace tw::cli
