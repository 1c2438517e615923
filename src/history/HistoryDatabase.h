#pragma once
// The history of visited pages: one table in one Firebird database file,
// reached over one attachment and one transaction, with every statement
// prepared once at opening and reused.
//
// Threads. The attachment belongs to no thread: Firebird 3's client lets a
// thread use an attachment, its transaction and its prepared statements that
// another thread made (checked by HistoryDatabaseThreadTest). What is not
// shared is a statement between bind, execute, fetch and close, so every
// member that reaches the database holds this object's lock for the whole
// call. In the window, every write runs on the worker (WorkRunner): the
// jobs one at a time, and the short writes (a single mark) in the order
// they were asked for, between them; the commands that would start a write
// beside a running job are disabled meanwhile (BindBusyCommands). The
// window's reads go to the in-memory index (the grid, the filter,
// WindowReads.h), so it never waits for the worker's statement in hand; it
// uses the statements only before the index has loaded. The index is
// changed only by the thread that asks for it (historyIndex(),
// ApplyJournalToIndex(): the window's); writes on any thread only journal.
#include "history/Firebird.h"
#include "history/HistoryIndex.h"
#include "history/HistoryIndexSnapshot.h"
#include "history/HistoryRecord.h"

#include <QDate>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

class HistoryDatabase {
public:
    static constexpr const char* kFileName = "TRACEWOOD.GDB";
    // The table that tells which database this is and how far its history
    // has been written (HistoryStamp): one row.
    static constexpr const char* kStateTable =
        "create table tracewood_state (ident varchar(40), generation bigint, stamp integer)";
    // The connection parameters, in this order.
    static const fb::ConnectionParams kConnectionParams;

    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Whether another process (the window, another command) has the
    // database file open, which keeps this one from opening it.
    static bool HeldByAnotherProcess(const std::string& fileName);
    // Opens DataPath + "TRACEWOOD.GDB" (DataPath normalised), upgrading a
    // table without `mark`. False when there is no database for this run;
    // openingError() then says why, for the user.
    bool OpenHistoryDatabase(const std::string& dataPath);
    const std::string& openingError() const { return openingError_; }
    // Commits and closes; safe to call twice or when never opened.
    void CloseHistoryDatabase();
    bool isOpen() const { return attachment_.attached(); }
    std::string fileName() const { return fileName_; }

    void EnsureTransaction();
    // Commit retaining: open result sets stay usable.
    void CommitHistory();
    // Undoes everything since the last commit; the transaction stays.
    void RollbackHistory();
    // Runs `change` so that it takes effect whole and committed, or not at
    // all: work pending before it is committed first, so that undoing a
    // failed change undoes nothing else. The failure is rethrown.
    void CommitAsOneChange(const std::function<void()>& change);

    void InsertRecord(int32_t crc, const std::string& dt, const std::string& item, int urllen, int gzip,
                      int withtitle);

    // Many new rows, in order (unmarked, whatever their `mark`): a block of
    // kInsertBlock rows goes to the database as one statement, which costs
    // the engine less than a statement per row. CheckRecordFits throws
    // ValueTooLong for a row that InsertRecord would refuse, so that it is
    // refused before it is queued.
    static constexpr size_t kInsertBlock = 16;
    void CheckRecordFits(const std::string& dt, const std::string& item);
    // The rows before `failedRow` are in the database, that one and those
    // after it are not.
    class InsertFailed : public fb::Error {
    public:
        InsertFailed(const fb::Error& error, size_t failedRow) : fb::Error(error), failedRow(failedRow) {}
        size_t failedRow;
    };
    void InsertRecords(const std::vector<HistoryRecord>& rows);
    void DeleteRecordByCrc(int32_t crc);

    struct StoredPage {
        std::string dt;
        std::string item;
        int urllen = 0;
    };
    std::optional<StoredPage> FindRecordByCrc(int32_t crc);

    // A row's dt as the column holds it (varchar(19)), kept in place.
    class DateText {
    public:
        static constexpr size_t kCapacity = 19;
        explicit DateText(std::string_view text)
            : length_(static_cast<unsigned char>(std::min(text.size(), kCapacity)))
        {
            text.copy(text_, length_);
        }
        std::string_view view() const { return {text_, length_}; }

    private:
        char text_[kCapacity];
        unsigned char length_;
    };
    // The stored dt of a page, looked up in the table.
    std::optional<DateText> StoredDate(int32_t crc);

    // Every row's crc and dt: a full scan compares each file against them
    // without a lookup per file. `row` gets the dt text only for the call.
    // The index answers when it holds every write (the process holds the
    // file alone, so it is then what the table holds), else one statement
    // reads them; true when the index answered.
    bool ForEachStoredDate(const std::function<void(int32_t crc, std::string_view dt)>& row);
    // Every row, read at once.
    std::vector<HistoryRecord> ListAllRecords();
    // Replaces the row's item and withtitle; its date, mark and the rest
    // stay.
    void UpdateRecordTitle(const HistoryRecord& record);

    // The decimal crc of the titled row whose URL is exactly `url`, else "".
    std::string FindCrcByUrl(const std::string& url);

    int CountTitledRecords();
    int CountAllRecords();
    void DeleteAllRecords();
    void ClearAllMarks();
    void SetMarkTrue(int32_t crc);
    void SetMark(int32_t crc, const std::string& mark);

    struct MarkedRecord {
        int32_t crc = 0;
        int urllen = 0;
        std::string item;
    };
    std::vector<MarkedRecord> ListMarkedRecords();
    std::string MinDateText();
    std::string MaxDateText();

    // The date range set at opening: the earliest dt (the zero date for an
    // empty table) and today. The earliest dt is looked up when first asked
    // for: without an index that reads the whole table.
    QDate startDate();
    QDate stopDate() const { return stopDate_; }

    // Whether this opening added the `mark` column to an older table.
    bool upgraded() const { return upgraded_; }

    // The count shown while a scan runs; InsertRecord raises it,
    // DeleteRecordByCrc lowers it. The scan reports it as its progress.
    std::atomic<int> LiveRecordCount = 0;

    // Every row in memory (HistoryIndex), kept coherent with the writes above:
    // each write that succeeded is journalled, and the journal reaches the
    // index after CommitHistory() succeeded, or earlier when a query asks
    // for the index, since the query reads this transaction's own writes as
    // a statement in it would. A failed commit drops the journal and the
    // index, which the next query loads afresh.

    // Loads the index from the rows this transaction sees, unless loaded;
    // a load running beside the window is waited for.
    void LoadHistoryIndex();
    bool historyIndexLoaded() const;

    // Loads the index beside the window, from the rows committed now, on a
    // thread of its own; what is written from now on is journalled for it.
    // `onLoaded` runs on that thread when the load has ended; the owner then
    // calls finishIndexLoad() on its own thread. For the start, when nothing
    // is written yet; false when no load could start (the index then loads
    // when it is first asked for). The window's thread only.
    bool startIndexLoad(std::function<void()> onLoaded);
    bool indexLoading() const { return load_ != nullptr; }
    // Whether the last load beside the window took the index from its
    // snapshot (HistoryIndexSnapshot) rather than from the rows.
    bool indexFromSnapshot() const { return indexFromSnapshot_; }
    // The snapshot of the index beside the database. Written after a load
    // beside the window read the rows, and at closing when the history
    // changed since.
    std::filesystem::path snapshotPath() const;
    // Takes the index the load made, waiting while it still runs; true when
    // the index is there now.
    bool finishIndexLoad();
    // The index with every write so far; loads it the first time. May
    // answer a new, compacted index: results read from an older one stay
    // valid as long as they hold it.
    std::shared_ptr<const HistoryIndex> historyIndex();
    // Brings the current index up to date without replacing it.
    void ApplyJournalToIndex();
    // What the item column keeps of every byte value and its upper(), as the
    // engine answers.
    ColumnBytes ReadColumnBytes();

    // For the history query, which prepares its own statements: it holds
    // the lock while it uses them.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
    fb::Attachment& attachment() { return attachment_; }
    fb::Transaction& transaction() { return transaction_; }

private:
    struct Statements;
    void openSteps();
    bool upgradeIfNeeded();
    int64_t singleValue(fb::Statement& statement);
    // After each write: the next commit advances the generation, and the
    // index's journal takes the change.
    template <typename Write>
    void recordWrite(Write write);
    // A row the database took: the index's journal and the count learn it.
    void rowInserted(int32_t crc, const std::string& dt, const std::string& item, int urllen, int gzip,
                     int withtitle);
    void addStateTableIfMissing();
    void advanceGeneration();
    void saveIndexSnapshot();
    struct IndexLoadRun;
    void stopIndexLoad();
    // Applies the journal to the index; the index's lock is held.
    void applyJournalLocked();
    // The same, on the thread that asks for the index: the journal is taken
    // under the lock, and applied after it, so that the worker's next write
    // never waits for an apply (nor for the window's thread, when the
    // machine is busy and it is not running).
    void applyJournalBesideWrites();
    // The index when it holds every write so far: no journal waits for it
    // and none is being applied. The database's lock is held.
    std::shared_ptr<const HistoryIndex> indexHoldingEveryWrite() const;

    fb::Attachment attachment_;
    fb::Transaction transaction_;
    std::unique_ptr<Statements> st_;
    std::shared_ptr<HistoryIndex> index_;
    HistoryJournal journal_;
    // The journal's first entries that are committed, and whether the index
    // took writes not yet committed (a rollback then drops it); a load
    // beside the window under way, and whether a failed commit spoiled it.
    size_t journalCommitted_ = 0;
    // Journals taken from journal_ and being applied beside the lock.
    int journalsInFlight_ = 0;
    bool uncommittedInIndex_ = false;
    bool loading_ = false;
    bool loadSpoiled_ = false;
    // The transaction holds writes to the history since its last commit.
    bool historyWritten_ = false;
    // The index came from a load beside the window, which keeps its
    // snapshot; the state the snapshot file holds.
    bool keepSnapshot_ = false;
    bool indexFromSnapshot_ = false;
    std::optional<HistoryStamp> snapshotStamp_;
    std::unique_ptr<IndexLoadRun> load_;
    std::string fileName_;
    std::optional<QDate> startDate_;
    QDate stopDate_;
    bool upgraded_ = false;
    std::string openingError_;
    // The database's lock (statements, transaction, date cache), and the
    // index's (index_ and journal_), which is never held long.
    mutable std::recursive_mutex mutex_;
    mutable std::mutex indexMutex_;
};

}  // namespace tw
