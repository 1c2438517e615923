#include "ingest/QueueCheck.h"

#include "common/CachePathGuard.h"
#include "common/Paths.h"
#include "common/RegularFile.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

namespace tw {
namespace {

// A queue file whose content can never name a page: it is logged and
// removed like a handled one.
class UnusableQueueFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isQueueFileName(std::string_view name)
{
    if (name.size() <= 4)
        return false;
    std::string ending(name.substr(name.size() - 4));
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".que";
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// A proxy on Linux writes the path in UTF-8, one on Windows in the code
// page: UTF-8 when the line is valid UTF-8 and not plain ASCII.
std::string decodeQueueLine(const std::string& line)
{
    if (isAscii(line) || !isValidUtf8(line))
        return line;
    const CodePage& page = CodePage::current();
    std::string text = page.fromUtf8(line);
    if (page.toUtf8(text) != line)
        throw UnusableQueueFile("its first line names characters the code page " + page.name() + " lacks");
    return text;
}

std::string readStart(const RegularFile& file, size_t count)
{
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::pread(file.fd(), bytes.data() + got, count - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read the queue file");
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The cache file a queue file names: its first line, read from a regular
// file only and never past kMaxQueueLine bytes. Throws std::system_error or
// NotRegularFile when it cannot be read (it stays for a later check), and
// UnusableQueueFile when its content names no file.
std::string readQueueLine(const std::string& queueFile)
{
    RegularFile file(queueFile);
    std::string bytes = readStart(file, QueueCheck::kMaxQueueLine + 4);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);  // a byte-order mark written by an editor
    size_t end = bytes.find_first_of("\r\n");
    if (end == std::string::npos && bytes.size() > QueueCheck::kMaxQueueLine)
        throw UnusableQueueFile("its first line is longer than " + std::to_string(QueueCheck::kMaxQueueLine) +
                                " bytes");
    std::string line = bytes.substr(0, end);
    if (line.empty())
        throw UnusableQueueFile("it is empty");
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw UnusableQueueFile("its first line holds control characters");
    std::string path = decodeQueueLine(line);
    if (path.front() != '/')
        throw UnusableQueueFile("its first line is no absolute path: " + path.substr(0, 100));
    return path;
}

bool sameTime(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

double seconds(const std::timespec& time) { return static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9; }

void betweenSteps(IngestContext& context)
{
    if (context.betweenSteps)
        context.betweenSteps();
}

}  // namespace

bool QueueCheck::RenameSwitchPresent(const std::string& binPath)
{
    return FileExists(NormalizeDirectory(binPath) + "RenameQueueFiles.txt");
}

double QueueCheck::Now()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return seconds(now);
}

QueueCheck::Result QueueCheck::RunQueueCheck(int timeoutSeconds, double now)
{
    Result result;
    IngestContext::QueueMemory& memory = context_.queueMemory;
    if (memory.checkRunning) {
        result.alreadyRunning = true;
        return result;
    }
    if (!context_.naming.isLoaded()) {
        result.namingMissing = true;
        return result;
    }
    memory.checkRunning = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{memory.checkRunning};

    std::vector<Entry> work = listQueue(timeoutSeconds, now, result);
    CommitBatch batch(context_.database);
    std::vector<Entry> waiting;  // handled, removed after their batch's commit
    try {
        for (const Entry& entry : work) {
            if (StopRequested) {
                result.interrupted = true;
                break;
            }
            betweenSteps(context_);
            handleLogged(entry, result, waiting, batch);
            if (batch.due())
                commitAndRemove(batch, waiting, result);
        }
        commitAndRemove(batch, waiting, result);
    } catch (const DatabaseWriteFailed& e) {
        // Logged where it struck; the queue files of the batch stay.
        result.databaseFailure = e.what();
    }
    return result;
}

std::vector<QueueCheck::Entry> QueueCheck::listQueue(int timeoutSeconds, double now, Result& result)
{
    std::vector<Entry> work;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(fsPath(queueDirectory_).c_str()), ::closedir);
    if (!listing) {
        // No queue folder: nothing to do. Any other failure is told once.
        if (errno != ENOENT) {
            std::string why = std::string("cannot list the queue folder: ") + std::strerror(errno);
            onceLogged("001", {queueDirectory_, {}}, result, [&] { logEntry("001", {queueDirectory_, {}}, why); });
        }
        return work;
    }
    std::set<std::string> listed;
    while (const dirent* item = ::readdir(listing.get())) {
        const char* fsName = item->d_name;
        if (!isQueueFileName(fsName))
            continue;
        std::string name = fromFsPath(fsName);
        Entry entry{queueDirectory_ + name, {}};
        listed.insert(entry.path);
        struct stat own {};
        if (::fstatat(::dirfd(listing.get()), fsName, &own, AT_SYMLINK_NOFOLLOW) == 0)
            entry.modified = own.st_mtim;
        onceLogged("001", entry, result, [&] {
            if (fsPath(name).string() != fsName)
                throw std::runtime_error("the name is not valid in the file system's encoding");
            struct stat st {};
            if (::fstatat(::dirfd(listing.get()), fsName, &st, 0) != 0)
                throw std::system_error(errno, std::generic_category(), "stat");
            if (S_ISDIR(st.st_mode))
                throw std::runtime_error("it is a folder, not a queue file");
            // Measured to the fraction of a second, as the file system
            // records it.
            double due = seconds(st.st_mtim) + std::max(timeoutSeconds, 0);
            if (timeoutSeconds >= 0 && due > now) {
                if (!result.nextDue || due < *result.nextDue)
                    result.nextDue = due;
                return;
            }
            work.push_back(entry);
        });
    }
    // Entries that left the queue are forgotten.
    std::erase_if(context_.queueMemory.reported, [&](const auto& reported) {
        return reported.first != queueDirectory_ && !listed.contains(reported.first);
    });
    return work;
}

template <typename Step>
void QueueCheck::onceLogged(const char* code, const Entry& entry, Result& result, Step step)
{
    auto& reported = context_.queueMemory.reported;
    auto known = reported.find(entry.path);
    bool repeated = known != reported.end() && sameTime(known->second, entry.modified);
    std::optional<QuietErrorLog> quiet;
    if (repeated)
        quiet.emplace();
    long long before = LoggedErrorCount();
    auto count = [&] {
        long long failures = LoggedErrorCount() - before;
        if (failures == 0)
            return;
        if (repeated) {
            result.repeatedFailures += failures;
        } else {
            result.newFailures += failures;
            reported[entry.path] = entry.modified;
        }
    };
    try {
        try {
            step();
        } catch (const DatabaseWriteFailed&) {
            throw;
        } catch (const std::exception& e) {
            ++result.stats.errors;
            logEntry(code, entry, cp(e.what()));
        }
    } catch (...) {
        // Also a failure whose log line could not be written (the error log
        // itself failing ends the check) counts as told: the next check
        // does not tell it again.
        count();
        throw;
    }
    count();
}

void QueueCheck::logEntry(const char* code, const Entry& entry, const std::string& why)
{
    const char* key = std::strcmp(code, "001") == 0 ? "Msg.Error001" : "Msg.Error010";
    LogError(code, why, Msg(key) + " <" + entry.path + ">");
}

void QueueCheck::handleLogged(const Entry& entry, Result& result, std::vector<Entry>& waiting, CommitBatch& batch)
{
    Handled handled;
    onceLogged("010", entry, result, [&] { handled = handle(entry, result); });
    if (!handled.consumed)
        return;
    waiting.push_back(entry);
    batch.add(handled.rowWritten);
}

// What a queue file names decides what becomes of it: a page is recorded
// and the file removed after the commit; a page that could not be read
// keeps its file for a later check; a file that names nothing usable is
// logged and removed; a missing page (the proxy removed it meanwhile) is
// removed silently.
QueueCheck::Handled QueueCheck::handle(const Entry& entry, Result& result)
{
    std::string cacheFile;
    try {
        cacheFile = readQueueLine(entry.path);
    } catch (const UnusableQueueFile& e) {
        ++result.stats.errors;
        logEntry("010", entry, cp(e.what()));
        return {true, false};
    }
    struct stat st {};
    UniqueFd file;
    int error = CachePathGuard(context_.cachePath).Open(cacheFile, O_PATH, file);
    if (error == 0 && ::fstat(file.get(), &st) != 0)
        error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return {true, false};
    if (error == kLeavesCache || error == ENAMETOOLONG) {
        ++result.stats.errors;
        logEntry("010", entry, error == kLeavesCache ? "it names " + cacheFile + ", which lies outside the cache"
                                                     : std::string("it names a path that is too long"));
        return {true, false};
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot reach " + cacheFile);
    if (!S_ISREG(st.st_mode)) {
        ++result.stats.errors;
        logEntry("010", entry, "it names " + cacheFile + ", which is " + FileTypeName(st.st_mode) + ", not a page");
        return {true, false};
    }
    ++result.stats.filesSeen;
    switch (RecordCacheFile(context_, cacheFile, st, &result.stats)) {
    case RecordResult::Recorded:
        result.historyChanged = true;
        return {true, true};
    case RecordResult::Unchanged:
        return {true, false};
    case RecordResult::ReadLater:
        break;
    }
    return {false, false};
}

void QueueCheck::commitAndRemove(CommitBatch& batch, std::vector<Entry>& waiting, Result& result)
{
    batch.commit();
    for (const Entry& entry : waiting)
        remove(entry, result);
    waiting.clear();
}

// A queue file that cannot be removed is handled again by the next check;
// that is harmless (its row is up to date) but must not pass unnoticed.
void QueueCheck::remove(const Entry& entry, Result& result)
{
    betweenSteps(context_);
    std::string from = fsPath(entry.path).string();
    int failed = renameQueueFiles_ ? std::rename(from.c_str(), (from + ".-").c_str()) : ::unlink(from.c_str());
    if (failed == 0 || errno == ENOENT)
        return;
    int error = errno;
    ++result.unremovedFiles;
    onceLogged("010", entry, result, [&] {
        throw std::system_error(error, std::generic_category(), "cannot remove the handled queue file");
    });
}

}  // namespace tw
