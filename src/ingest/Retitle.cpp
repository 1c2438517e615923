/*
 * Run walks every history row through retitle and adds each row that was written to a CommitBatch,
 * committing whenever the batch is due; commitAfter wraps the loop, so a stop or a throw still
 * leaves earlier writes committed. retitle cuts the URL from the row's item, finds and reads its
 * cache file, and writes only when the composed item or the withtitle flag differs.
 */
#include "ingest/Retitle.h"

#include "common/RegularFile.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "ingest/CacheNaming.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

namespace tw {

RetitleStats Retitle::Run()
{
    RetitleStats stats;
    HistoryDatabase& database = context_.database;
    std::vector<HistoryRecord> records = database.ListAllRecords();
    CommitBatch batch(database);
    batch.commitAfter([&] {
        for (HistoryRecord& record : records) {
            if (StopRequested)
                break;
            ++stats.rows;
            // retitle answers true only after UpdateRecordTitle succeeded, so only real writes
            // count toward the batch.
            if (retitle(record, stats)) {
                batch.add(true);
                if (batch.due())
                    batch.commit();
            }
            if (onProgress)
                onProgress(stats.rows, static_cast<long long>(records.size()));
            if (context_.betweenSteps)
                context_.betweenSteps();
        }
    });
    return stats;
}

bool Retitle::retitle(HistoryRecord& record, RetitleStats& stats)
{
    const size_t urlLength = static_cast<size_t>(record.urllen);
    // A urllen past the item's end gives no URL to cut out; such a row is skipped without counting
    // as missing.
    if (urlLength > record.item.size())
        return false;
    const std::string url = record.item.substr(0, urlLength);
    std::string file;
    // A naming exception leaves `file` empty, which the check below counts as missing instead of
    // ending the run.
    try {
        file = context_.naming.Url2FileName(context_.cachePath, url);
    } catch (const std::exception&) {
    }
    struct stat status {};
    if (file.empty() || ::stat(fsPath(file).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        ++stats.missing;
        return false;
    }
    // Reading must not change what the proxy sees of the file.
    struct Restore {
        const std::string& file;
        struct timespec accessed;
        // Puts back the access time stat saw and leaves the modification time alone (UTIME_OMIT);
        // it runs on every return below, the throw included.
        ~Restore()
        {
            struct timespec times[2] = {accessed, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, fsPath(file).c_str(), times, 0);
        }
    } restore{file, status.st_atim};
    std::optional<std::string> title = context_.reader.TryReadPageTitle(file, IsSystemFile(file));
    if (!title) {
        ++stats.unreadable;
        return false;
    }
    std::string item = ComposeItem(url, *title, record.dt);
    int withtitle = title->empty() ? 0 : 1;
    // An unchanged row costs no write and is not counted.
    if (item == record.item && withtitle == record.withtitle)
        return false;
    record.item = std::move(item);
    record.withtitle = withtitle;
    try {
        context_.database.UpdateRecordTitle(record);
    } catch (const fb::ValueTooLong& e) {
        // This row's new item does not fit; it keeps the old one.
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + url + ">");
        // Only this row is skipped; any other database error ends Run through the throw below.
        return false;
    } catch (const fb::Error& e) {
        LogError("002", cp(e.what()), Msg("Msg.Error002") + " <" + url + ">");
        throw DatabaseWriteFailed(std::string("the history database could not be written: ") + e.what());
    }
    ++stats.changed;
    return true;
}

}  // namespace tw
