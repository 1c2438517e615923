/*
 * Turns the archiver templates of the settings into commands and runs them as child processes
 * through QProcess, either detached or blocking with polling. prepare() is the shared step: it
 * sets the program, arguments, working directory and forwarded channels and, when a writable
 * folder is asked for and confinement is available, adds a hook that confines the child before it
 * execs. RebuildRestoredPage then reads one unpacked file back into the history database.
 */
#include "cache/CacheArchive.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheScan.h"
#include "ingest/PageReader.h"
#include "platform/CodePage.h"
#include "platform/WriteConfinement.h"
#include "settings/Settings.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tw {
namespace {

QStringList toQtList(const std::vector<std::string>& items)
{
    QStringList list;
    for (const std::string& item : items)
        list << toQt(item);
    return list;
}

void prepare(QProcess& process, const ArchiverCommand& command)
{
    process.setProgram(toQt(command.program));
    process.setArguments(toQtList(command.arguments));
    if (!command.workingDirectory.empty())
        process.setWorkingDirectory(toQt(command.workingDirectory));
    // The child's output and input go to this program's own terminal, and nothing is read from
    // them here.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Without a writable folder, or without kernel support, the child runs unconfined.
    if (command.writableFolder.empty() || !WriteConfinementAvailable())
        return;
    // A child that cannot be confined runs nothing.
    process.setChildProcessModifier([folder = fsPath(command.writableFolder).string()] {
        if (!ConfineWritesBeneath(folder.c_str()))
            ::_exit(127);
    });
}

}  // namespace

// Blanks collapse and quotes toggle grouping anywhere in a word, with no escape for a quote
// itself: `a "b c" x"y z" ""` gives a, b c, xy z and an empty argument. Empty text gives no
// arguments.
std::vector<std::string> SplitCommandLine(std::string_view text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false;
    bool pending = false;  // "" makes an empty argument
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            pending = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (pending)
                arguments.push_back(std::move(current));
            current.clear();
            pending = false;
        } else {
            current += c;
            pending = true;
        }
    }
    // Takes the final argument when no blank follows it; an unclosed quote keeps the whole rest of
    // the text as one argument.
    if (pending)
        arguments.push_back(std::move(current));
    return arguments;
}

std::vector<std::string> FillTemplate(std::string_view templateText,
                                      const std::vector<std::pair<std::string, std::string>>& placeholders)
{
    std::vector<std::string> arguments = SplitCommandLine(templateText);
    for (std::string& argument : arguments)
        for (const auto& [placeholder, value] : placeholders)
            argument = ReplaceAll(argument, placeholder, value);
    return arguments;
}

ArchiverCommand BackupCommand(const Settings& s)
{
    // The two empty braces leave the working directory and the writable folder empty, so the
    // packer runs in the caller's folder and unconfined.
    return {s.CompressExeFileName,
            FillTemplate(s.CompressParams, {{"%CacheArcFileName%", s.CacheArcFileName}, {"%CachePath%", s.CachePath}}),
            {},
            {}};
}

ArchiverCommand RestoreCommand(const Settings& s, const std::string& cacheFile)
{
    // An empty result selects the whole-archive template and a non-empty one the single-file
    // template.
    std::string relative = WithoutRoot(cacheFile);
    std::vector<std::string> arguments =
        relative.empty()
            ? FillTemplate(s.DecompressParams1, {{"%CacheArcFileName%", s.CacheArcFileName}})
            : FillTemplate(s.DecompressParams2, {{"%CacheArcFileName%", s.CacheArcFileName}, {"%FileName%", relative}});
    return {s.DecompressExeFileName, arguments, s.BinPath, {}};
}

void PrepareBackup(const Settings& s)
{
    std::error_code ignored;
    // Errors are ignored; if the folder cannot be made, the archiver itself fails to write the
    // archive.
    std::filesystem::create_directories(fsPath(s.CacheArcFileName).parent_path(), ignored);
}

bool StartBackup(const Settings& s)
{
    PrepareBackup(s);
    return StartDetached(BackupCommand(s));
}

bool StartDetached(const ArchiverCommand& command)
{
    QProcess process;
    prepare(process, command);
    // startDetached() on the instance uses everything prepare() set; it returns false when the
    // program cannot be started.
    return process.startDetached();
}

int RunAndWait(const ArchiverCommand& command, const std::function<bool()>& stopRequested)
{
    QProcess process;
    prepare(process, command);
    process.start();
    // The loop waits for the start without limit, then polls every 100 ms so that stopRequested is
    // asked between waits.
    if (process.waitForStarted(-1)) {
        while (!process.waitForFinished(100)) {
            // waitForFinished returns false for a process that has already ended, so the state
            // check ends the loop.
            if (process.state() == QProcess::NotRunning)
                break;
            if (stopRequested && stopRequested()) {
                process.kill();
                // Waits after kill so the child is reaped before the QProcess is destroyed.
                process.waitForFinished(-1);
                return kArchiverStopped;
            }
        }
    }
    if (process.error() == QProcess::FailedToStart)
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
}

// The file is opened with O_PATH through the guard only to be checked by fstat. The old row is
// deleted only once a regular file is there. It is gone after the commit even when RecordCacheFile
// records nothing.
bool RebuildRestoredPage(HistoryDatabase& database, const CacheNaming& naming, const Settings& s,
                         const std::string& cacheFile, std::int32_t oldCrc)
{
    struct stat status {};
    UniqueFd file;
    if (CachePathGuard(s.CachePath).Open(cacheFile, O_PATH, file) != 0 || ::fstat(file.get(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    PageReader reader(s.ExcludeExts);
    IngestContext context{database, reader, naming, s.CachePath, s.ExcludeMasks, {}};
    database.DeleteRecordByCrc(oldCrc);
    bool added = RecordCacheFile(context, cacheFile, status) == RecordResult::Recorded;
    database.CommitHistory();
    return added;
}

}  // namespace tw
