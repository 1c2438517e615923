#include "ingest/CacheScan.h"

#include "common/Paths.h"
#include "common/RegularFile.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/FileDates.h"
#include "ingest/PageReader.h"
#include "ingest/ScanWalk.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace tw {
namespace {

void betweenSteps(IngestContext& context)
{
    if (context.betweenSteps)
        context.betweenSteps();
}

// A cache file opened once for its title, relative to its folder: its type,
// size and dates come from the descriptor, and so do its extended
// attributes. Reading must not change the last-access time that the proxy
// sees: the file is opened without updating it where the kernel allows
// (the file's owner, or root), and otherwise the time is put back through
// the descriptor when it is closed.
class OpenedPage {
public:
    OpenedPage(int directoryFd, const char* name)
    {
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        fd_ = ::openat(directoryFd, name, flags | O_NOATIME);
        if (fd_ < 0 && errno == EPERM) {
            fd_ = ::openat(directoryFd, name, flags);
            restoreAccess_ = true;
        }
        if (fd_ >= 0 && ::fstat(fd_, &status_) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenedPage()
    {
        if (fd_ < 0)
            return;
        if (restoreAccess_) {
            struct timespec times[2] = {status_.st_atim, {0, UTIME_OMIT}};
            ::futimens(fd_, times);
        }
        ::close(fd_);
    }
    OpenedPage(const OpenedPage&) = delete;
    OpenedPage& operator=(const OpenedPage&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return status_; }

private:
    int fd_ = -1;
    bool restoreAccess_ = false;
    struct stat status_ {};
};

}  // namespace

std::string FormatFileTime(std::time_t time)
{
    struct tm local {};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local);
    return text;
}

void ScanRows::add(HistoryRecord row)
{
    database_.CheckRecordFits(row.dt, row.item);
    rows_.push_back(std::move(row));
    if (rows_.size() >= HistoryDatabase::kInsertBlock)
        write();
}

void ScanRows::write()
{
    if (rows_.empty())
        return;
    struct Clear {
        std::vector<HistoryRecord>& rows;
        ~Clear() { rows.clear(); }
    } clear{rows_};
    try {
        database_.InsertRecords(rows_);
        return;
    } catch (const HistoryDatabase::InsertFailed& e) {
        const HistoryRecord& row = rows_[e.failedRow];
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + ItemUrl(row.item, row.urllen) + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
}

void CommitBatch::add(bool rowWritten)
{
    if (items_ == 0)
        started_ = std::chrono::steady_clock::now();
    ++items_;
    if (rowWritten)
        ++rowsWritten_;
}

bool CommitBatch::due() const
{
    return items_ > 0 && (rowsWritten_ >= kMaxRows || std::chrono::steady_clock::now() - started_ >= kMaxAge);
}

void CommitBatch::commit()
{
    int rows = std::exchange(rowsWritten_, 0);
    items_ = 0;
    if (rows == 0)
        return;
    if (rows_)
        rows_->write();
    try {
        database_.CommitHistory();
    } catch (const fb::Error& e) {
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + database_.fileName() + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
}

void CommitBatch::commitAfter(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DatabaseWriteFailed&) {
        throw;
    } catch (...) {
        commit();
        throw;
    }
    commit();
}

bool IsProxyFileName(const char* name)
{
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7F)
            return false;
    return true;
}

std::optional<PageContent> ReadCacheFile(PageReader& reader, const std::string& path, int directoryFd,
                                         const char* name)
{
    std::string fsName = name ? std::string() : fsPath(path).string();
    OpenedPage page(name ? directoryFd : AT_FDCWD, name ? name : fsName.c_str());
    if (page.fd() < 0 || !S_ISREG(page.status().st_mode)) {
        // Gone, or replaced by something else since it was listed: read
        // again by a later run.
        std::string why = page.fd() < 0 ? std::string("cannot open the file: ") + std::strerror(errno)
                                        : "it is " + FileTypeName(page.status().st_mode) + ", not a regular file";
        LogError("006", cp(why), Msg("Msg.Error006") + " <" + path + ">");
        return std::nullopt;
    }
    PageContent content;
    // The date of the file as it was opened and read.
    content.dt = FormatFileTime(page.status().st_mtime);
    content.compressed = IsSystemFile(page.fd());
    std::optional<std::string> title = reader.TryReadPageTitle(page.fd(), path, content.compressed,
                                                               RecordedCharset(page.fd()));
    if (!title)
        return std::nullopt;
    content.title = std::move(*title);
    return content;
}

namespace {

// The row of a page read: it replaces the page's row when there is one.
// With `rows` the new row is queued there (a scan's), else inserted.
RecordResult storePage(IngestContext& context, const CacheFileIdentity& identity, const PageContent& page,
                       bool replacing, IngestStats* stats, ScanRows* rows = nullptr)
{
    HistoryDatabase& db = context.database;
    try {
        betweenSteps(context);
        if (replacing) {
            if (rows)
                rows->write();
            db.DeleteRecordByCrc(identity.crc);
        }
        betweenSteps(context);
        HistoryRecord row{identity.crc, page.dt, ComposeItem(identity.url, page.title, page.dt),
                                       static_cast<int>(identity.url.size()), page.compressed ? 1 : 0,
                                       page.title.empty() ? 0 : 1};
        if (rows)
            rows->add(std::move(row));
        else
            db.InsertRecord(row.crc, row.dt, row.item, row.urllen, row.gzip, row.withtitle);
    } catch (const fb::ValueTooLong& e) {
        // This page's row does not fit; the next page may.
        if (stats)
            ++stats->errors;
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + identity.url + ">");
        return RecordResult::Unchanged;
    } catch (const fb::Error& e) {
        if (stats)
            ++stats->errors;
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + identity.url + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
    if (stats)
        ++(replacing ? stats->rowsReplaced : stats->rowsAdded);
    return RecordResult::Recorded;
}

}  // namespace

RecordResult RecordCacheFile(IngestContext& context, const std::string& path, const struct stat& status,
                             IngestStats* stats, int directoryFd, const char* name)
{
    CacheFileIdentity identity =
        context.reader.IdentifyCacheFile(path, context.cachePath, context.excludeMasks, context.naming);
    // A file whose URL cannot be derived (logged as "004") gets no row: all
    // such files would share the key of the empty URL.
    if (!identity.included || identity.url.empty())
        return RecordResult::Unchanged;
    betweenSteps(context);

    std::optional<HistoryDatabase::DateText> stored = context.database.StoredDate(identity.crc);
    if (stored && !(FormatFileTime(status.st_mtime) > stored->view()))
        return RecordResult::Unchanged;
    betweenSteps(context);

    std::optional<PageContent> page = ReadCacheFile(context.reader, path, directoryFd, name);
    if (!page) {
        if (stats)
            ++stats->readLater;
        return RecordResult::ReadLater;
    }
    return storePage(context, identity, *page, stored.has_value(), stats);
}

void CacheScan::Run()
{
    StopRequested = false;
    ScannedFileCount = 0;
    stats = {};
    if (!context_.naming.isLoaded())
        throw NamingLibraryMissing(context_.naming.loadError());
    CommitBatch batch(context_.database, &rows_);
    batch_ = &batch;
    struct Detach {
        CommitBatch*& batch;
        ~Detach() { batch = nullptr; }
    } detach{batch_};
    batch.commitAfter([this] { WalkCacheDirectory(context_.cachePath); });
}

void CacheScan::logEntry(const std::string& path, const std::string& why)
{
    ++stats.errors;
    LogError("003", why, Msg("Msg.Error003") + " <" + path + ">");
}

void CacheScan::WalkCacheDirectory(const std::string& directory)
{
    // Rows a failed run left queued went with its transaction.
    rows_.discard();
    walkEntries(directory);
    rows_.write();
}

void CacheScan::walkEntries(const std::string& directory)
{
    if (StopRequested)
        return;
    crcsRead_.clear();
    // Declared first: the walk's threads read the dates until they are joined.
    StoredDates dates;
    ScanWalk walk(context_, directory);
    dates.load(context_.database);
    walk.datesReady(dates);
    // While the walk reads a slow file the stop request is still taken in.
    constexpr std::chrono::milliseconds kStopCheck{50};
    std::vector<WalkedEntry> entries;
    bool stopping = false;
    while (walk.take(entries, kStopCheck)) {
        for (WalkedEntry& entry : entries) {
            betweenSteps(context_);
            record(entry);
            if (StopRequested || stopping)
                return;
        }
        if (entries.empty())
            betweenSteps(context_);
        if (StopRequested && !entries.empty())
            return;
        // A stop that comes while this thread waits for the walk ends the
        // scan after the walk's entry in hand, which is then recorded.
        if (StopRequested && !stopping) {
            stopping = true;
            walk.handOverInHandAndStop();
        }
    }
}

void CacheScan::record(WalkedEntry& entry)
{
    if (entry.kind == WalkedEntry::Kind::Failure) {
        logEntry(entry.path, entry.why);
        return;
    }
    ++ScannedFileCount;
    ++stats.filesSeen;
    if (onProgress)
        onProgress("Tracewood: " + std::to_string(ScannedFileCount) + " --- " + entry.path);
    if (entry.kind == WalkedEntry::Kind::ReadLater) {
        ++stats.readLater;
        crcsRead_.insert(entry.identity.crc);
    }
    if (entry.kind != WalkedEntry::Kind::Read)
        return;
    bool replacing = entry.hadRow;
    if (!crcsRead_.insert(entry.identity.crc).second) {
        // Another file of the same key was read before in this scan: the row
        // may be one this scan wrote, and only a newer file replaces it.
        rows_.write();
        std::optional<HistoryDatabase::DateText> stored = context_.database.StoredDate(entry.identity.crc);
        if (stored && !(entry.content.dt > stored->view()))
            return;
        replacing = stored.has_value();
    }
    if (storePage(context_, entry.identity, entry.content, replacing, &stats, &rows_) == RecordResult::Recorded &&
        batch_) {
        batch_->add(true);
        if (batch_->due())
            batch_->commit();
    }
}

}  // namespace tw
