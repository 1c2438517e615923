#include "Commands.h"

#include "CliSession.h"
#include "Console.h"
#include "Interrupt.h"
#include "cache/CacheArchive.h"
#include "cache/CacheRestore.h"
#include "common/Paths.h"
#include "history/Firebird.h"
#include "history/HistoryQuery.h"
#include "ingest/CacheNaming.h"
#include "ingest/QueueCheck.h"
#include "ingest/Retitle.h"
#include "ingest/UrlCrc.h"
#include "lang/LanguageList.h"
#include "list/MarkList.h"
#include "list/Marks.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace tw::cli {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The errors are the logged failures: the stats count only those of the
// walk and of writing rows, not those of naming and reading.
void printSummary(const IngestStats& stats, const ConsoleBalloon& logged, double seconds)
{
    std::printf("files seen: %lld, rows added: %lld, rows replaced: %lld, errors: %lld, seconds: %.2f\n",
                stats.filesSeen, stats.rowsAdded, stats.rowsReplaced, std::max(stats.errors, logged.count()),
                seconds);
}

// The status of a command that did its work; a signal that came meanwhile
// still ends the program the way the signal asked.
int doneUnlessInterrupted()
{
    if (int signal = InterruptSignal()) {
        PrintError("interrupted; what was recorded so far is kept");
        return 128 + signal;
    }
    return kDone;
}

// A file named on the command line, relative to the working folder.
std::string absoluteFile(const std::string& path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(fsPath(path), ec);
    return ec ? path : fromFsPath(absolute.lexically_normal());
}

// A listing field on one line: tabs and line breaks would split the row.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int scan(CliSession& session)
{
    if (!session.readSettings() || !session.openDatabase() || !session.loadNaming())
        return kFailed;
    HistoryDatabase& database = session.database();
    ProgressLine progress;
    ConsoleBalloon balloon(&progress);
    CacheScan* running = nullptr;
    // Ctrl+C stops the walk after the entry in hand, as the stop button does.
    IngestContext& context = session.ingest([&running] {
        if (running && InterruptSignal())
            running->StopRequested = true;
    });
    CacheScan scan(context);
    running = &scan;
    scan.onProgress = [&progress](const std::string& caption) { progress.show(caption); };

    auto started = Clock::now();
    std::string failure;
    try {
        database.EnsureTransaction();
        scan.Run();  // commits as it goes
    } catch (const std::exception& e) {
        failure = e.what();
    }
    progress.clear();
    printSummary(scan.stats, balloon, secondsSince(started));
    if (!failure.empty()) {
        PrintError("the scan ended early: " + failure);
        return kFailed;
    }
    return doneUnlessInterrupted();
}

int retitle(CliSession& session)
{
    if (!session.readSettings() || !session.openDatabase() || !session.loadNaming())
        return kFailed;
    ProgressLine progress;
    ConsoleBalloon balloon(&progress);
    Retitle* running = nullptr;
    // Ctrl+C stops after the row in hand; what changed so far is kept.
    IngestContext& context = session.ingest([&running] {
        if (running && InterruptSignal())
            running->StopRequested = true;
    });
    Retitle job(context);
    running = &job;
    job.onProgress = [&progress](long long done, long long total) {
        progress.show("retitle: " + std::to_string(done) + " of " + std::to_string(total) + " rows");
    };
    auto started = Clock::now();
    RetitleStats stats;
    std::string failure;
    try {
        session.database().EnsureTransaction();
        stats = job.Run();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    progress.clear();
    std::printf("rows: %lld, titles changed: %lld, files missing: %lld, unreadable: %lld, seconds: %.2f\n",
                stats.rows, stats.changed, stats.missing, stats.unreadable, secondsSince(started));
    if (!failure.empty()) {
        PrintError("retitle ended early: " + failure);
        return kFailed;
    }
    return doneUnlessInterrupted();
}

// What a queue check could not do is said once on stderr; either makes
// the run a failure, so that a script sees it.
bool reportQueueTrouble(const QueueCheck::Result& result)
{
    if (!result.databaseFailure.empty())
        PrintError("the queue check ended early: " + result.databaseFailure);
    if (result.unremovedFiles > 0)
        PrintError(std::to_string(result.unremovedFiles) +
                   " handled queue files could not be removed; the next check handles them again");
    return !result.databaseFailure.empty() || result.unremovedFiles > 0;
}

int queue(CliSession& session, bool now)
{
    if (!session.readSettings() || !session.openDatabase() || !session.loadNaming())
        return kFailed;
    const Settings& settings = session.settings();
    ConsoleBalloon balloon;
    QueueCheck* running = nullptr;
    // Ctrl+C ends the check after the queue file in hand.
    IngestContext& context = session.ingest([&running] {
        if (running && InterruptSignal())
            running->StopRequested = true;
    });
    QueueCheck check(context, settings.DataPath + "Queue/", QueueCheck::RenameSwitchPresent(settings.BinPath));
    running = &check;
    auto started = Clock::now();
    session.database().EnsureTransaction();
    QueueCheck::Result result = check.RunQueueCheck(now ? -1 : settings.CheckQueueTimeOut, QueueCheck::Now());
    printSummary(result.stats, balloon, secondsSince(started));
    if (reportQueueTrouble(result))
        return kFailed;
    return doneUnlessInterrupted();
}

// Collects the listing and writes it in large blocks.
class ListingWriter {
public:
    bool add(const std::string& codePageLine)
    {
        buffer_ += CodePage::current().toUtf8(codePageLine);
        buffer_ += '\n';
        return buffer_.size() < kBlock || flush();
    }
    bool flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
            return false;
        buffer_.clear();
        return std::fflush(stdout) == 0;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    std::string buffer_;
};

int search(CliSession& session, const CommandLine& line)
{
    if (!session.readSettings() || !session.openDatabase())
        return kFailed;
    HistoryDatabase& database = session.database();
    HistoryQuery query(database);
    query.method = line.index ? HistoryQuery::Method::Index : HistoryQuery::Method::Statement;
    // The dates the window starts with: the earliest page and today.
    query.startDate = line.from.value_or(database.startDate());
    query.stopDate = line.to.value_or(database.stopDate());
    query.SortKey = line.sortKey;
    query.SortAscending = line.ascending;
    query.markMode = line.markMode;
    query.FilterPattern = HistoryQuery::patternFor(line.operands.empty() ? std::string() : line.operands[0]);
    try {
        query.RunHistoryQuery();
    } catch (const fb::ValueTooLong& e) {
        // The pattern is the text between the two "%" the query adds.
        PrintError("the search pattern is too long: " + std::to_string(e.length() - 2) + " bytes, at most " +
                   std::to_string(e.maximum() - 2) + " are accepted");
        return kUsageError;
    }

    const HistoryRows& rows = query.rows();
    if (line.count) {
        std::printf("%zu\n", rows.size());
        return kDone;
    }
    ListingWriter writer;
    bool written = true;
    for (size_t row = 0; row < rows.size() && written && !InterruptSignal(); ++row) {
        // The grid's title without the blank it starts with; the whole URL,
        // which the grid cuts for display only.
        std::string title = rows.Title(row).substr(1);
        written = writer.add(std::string(rows.dt(row)) + '\t' + oneLine(rows.url(row)) + '\t' + oneLine(title));
    }
    written = written && writer.flush();
    if (!written) {
        if (errno == EPIPE)
            return kDone;  // the reader has all it wanted
        PrintError(std::string("cannot write the listing: ") + std::strerror(errno));
        return kFailed;
    }
    return doneUnlessInterrupted();
}

int title(const CommandLine& line)
{
    std::string path = absoluteFile(line.operands[0]);
    if (!FileExists(path)) {
        PrintError("no such file: " + CodePage::current().toUtf8(path));
        return kUsageError;
    }
    ConsoleBalloon balloon;
    PageReader reader("");
    // A file the proxy stored compressed is known by its system attribute.
    PrintLine(stdout, reader.ReadPageTitle(path, line.gzip || IsSystemFile(path)));
    return kDone;
}

int url(CliSession& session, const CommandLine& line)
{
    if (!session.readSettings() || !session.loadNaming())
        return kFailed;
    std::string path = absoluteFile(line.operands[0]);
    ConsoleBalloon balloon;
    std::string answer = session.naming().FileName2Url(session.settings().CachePath, path);
    if (answer.empty()) {
        PrintError("no URL for " + CodePage::current().toUtf8(path) + " under the cache folder " +
                   CodePage::current().toUtf8(session.settings().CachePath));
        return kUsageError;
    }
    PrintLine(stdout, answer);
    return kDone;
}

int file(CliSession& session, const CommandLine& line)
{
    if (!session.readSettings() || !session.loadNaming())
        return kFailed;
    try {
        PrintLine(stdout, session.naming().Url2FileName(session.settings().CachePath, line.operands[0]));
    } catch (const std::runtime_error& e) {
        PrintError("no cache file for this URL: " + CodePage::current().toUtf8(e.what()));
        return kUsageError;
    }
    return kDone;
}

// The key as the history stores it: a signed 32-bit number.
int crc(const CommandLine& line)
{
    std::printf("%d\n", static_cast<int>(UrlCrc(line.operands[0])));
    return kDone;
}

// Waits for the packer: a nightly backup from cron learns how it ended.
int backup(CliSession& session)
{
    if (!session.readSettings())
        return kFailed;
    PrepareBackup(session.settings());
    int status = RunAndWait(BackupCommand(session.settings()));
    if (status < 0) {
        PrintError("the archiver could not be started: " + CodePage::current().toUtf8(
                                                              session.settings().CompressExeFileName));
        return kFailed;
    }
    return status;
}

// Without a URL every newer file comes back and the history is left to the
// next scan; with one, that page's row is read again from its file.
int restore(CliSession& session, const CommandLine& line)
{
    bool onePage = !line.operands.empty();
    if (!session.readSettings() || (onePage && (!session.openDatabase() || !session.loadNaming())))
        return kFailed;
    const Settings& settings = session.settings();
    std::string file;
    if (onePage) {
        try {
            file = session.naming().Url2FileName(settings.CachePath, line.operands[0]);
        } catch (const std::runtime_error& e) {
            PrintError("no cache file for this URL: " + CodePage::current().toUtf8(e.what()));
            return kUsageError;
        }
    }
    RestoreOutcome outcome =
        RestoreIntoCache(settings, file, [](const ArchiverCommand& command) { return RunAndWait(command); });
    if (!outcome.report.text().empty())
        PrintError(CodePage::current().toUtf8(outcome.report.text()));
    if (!outcome.report.failure.empty())
        return kFailed;
    int status = outcome.status;
    if (status < 0) {
        PrintError("the archiver could not be started: " +
                   CodePage::current().toUtf8(settings.DecompressExeFileName));
        return kFailed;
    }
    if (!onePage)
        return status;
    ConsoleBalloon balloon;
    session.database().EnsureTransaction();
    if (!RebuildRestoredPage(session.database(), session.naming(), settings, file, UrlCrc(line.operands[0]))) {
        PrintError("the page did not come back: " + CodePage::current().toUtf8(file));
        return kFailed;
    }
    return kDone;
}

int marks(CliSession& session, const CommandLine& line)
{
    if (!session.readSettings() || !session.openDatabase())
        return kFailed;
    HistoryDatabase& database = session.database();
    std::string path = absoluteFile(line.operands[1]);
    try {
        if (line.operands[0] == "save") {
            std::printf("marks saved: %zu\n", SaveMarkList(database, path));
        } else {
            size_t listed = LoadMarkList(database, path, [] { return InterruptSignal() != 0; });
            std::printf("pages listed: %zu, pages marked: %zu\n", listed, database.ListMarkedRecords().size());
        }
    } catch (const MarkListError& e) {
        PrintError(CodePage::current().toUtf8(e.what()));
        return kUsageError;
    } catch (const MarkListStopped& e) {
        PrintError(std::string("interrupted: ") + e.what());
        return 128 + InterruptSignal();
    }
    return kDone;
}

// Every crc must name a page before any mark changes.
int mark(CliSession& session, const CommandLine& line)
{
    if (!session.readSettings() || !session.openDatabase())
        return kFailed;
    HistoryDatabase& database = session.database();
    std::string unknown;
    for (int32_t crc : line.crcs)
        if (!database.FindRecordByCrc(crc))
            unknown += (unknown.empty() ? "" : ", ") + std::to_string(crc);
    if (!unknown.empty()) {
        PrintError("no page in the history has the crc " + unknown + "; no mark was changed");
        return kUsageError;
    }
    bool marked = line.operands[0] == "on";
    MarkBatch batch;
    // Ctrl+C stops the batch at its next step; the rows done keep their mark.
    batch.onStep = [&batch](size_t) {
        if (InterruptSignal())
            batch.Stop();
    };
    MarkBatch::Result result = MarkPages(batch, database, line.crcs, marked);
    database.CommitHistory();
    std::printf("pages %s: %zu\n", marked ? "marked" : "unmarked", result.done);
    return doneUnlessInterrupted();
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A check after installing: the parts the program looks for beside itself
// are listed as it finds them.
int paths(CliSession& session)
{
    std::string binPath = session.binPath();
    if (binPath.empty())
        return kFailed;
    std::vector<std::string> languages = FillLanguageList(binPath);
    CacheNaming naming(binPath);
    PrintLine(stdout, "program directory: " + ProgramDirectory());
    PrintLine(stdout, "BinPath: " + binPath);
    PrintLine(stdout, "languages: " + (languages.empty() ? std::string("none") : joined(languages)));
    if (!naming.isLoaded()) {
        PrintLine(stdout, "naming library: not loaded");
        PrintError(CodePage::current().toUtf8(naming.loadError()));
        return kFailed;
    }
    PrintLine(stdout, "naming library: loaded from " + binPath + CacheNaming::kLibraryName);
    return kDone;
}

// The address the window's browser goes through, so that a script can
// start the caching proxy there or move both to another port.
int proxy(const CommandLine& line)
{
    if (line.operands.empty()) {
        // The value alone: it is there also while the folders are not.
        Settings settings;
        SettingsStore(Registry::user()).ReadSettings(settings, SettingsDefaults::forThisMachine(false));
        PrintLine(stdout, settings.Proxy);
        return kDone;
    }
    const std::string& address = line.operands[0];
    size_t colon = address.rfind(':');
    char* end = nullptr;
    long port = colon == std::string::npos ? 0 : std::strtol(address.c_str() + colon + 1, &end, 10);
    if (colon == 0 || colon == std::string::npos || port < 1 || port > 65535 || *end != '\0') {
        PrintError("proxy wants HOST:PORT, not \"" + address + "\"");
        return kUsageError;
    }
    if (!Registry::user().writeString(SettingsStore::kKey, "Proxy", address)) {
        PrintError(Registry::user().lastError());
        return kFailed;
    }
    return kDone;
}

int dispatch(CliSession& session, const CommandLine& line)
{
    const std::string& command = line.command;
    if (command == "scan")
        return scan(session);
    if (command == "queue")
        return queue(session, line.now);
    if (command == "retitle")
        return retitle(session);
    if (command == "search")
        return search(session, line);
    if (command == "title")
        return title(line);
    if (command == "url")
        return url(session, line);
    if (command == "file")
        return file(session, line);
    if (command == "backup")
        return backup(session);
    if (command == "restore")
        return restore(session, line);
    if (command == "marks")
        return marks(session, line);
    if (command == "mark")
        return mark(session, line);
    if (command == "paths")
        return paths(session);
    if (command == "proxy")
        return proxy(line);
    return crc(line);
}

}  // namespace

int RunCommand(const CommandLine& line)
{
    try {
        CliSession session(line);
        return dispatch(session, line);
    } catch (const std::exception& e) {
        // A database failure after opening, or an error log that cannot be
        // written; the database has been closed (and committed) on the way.
        PrintError(e.what());
        return kFailed;
    }
}

}  // namespace tw::cli
