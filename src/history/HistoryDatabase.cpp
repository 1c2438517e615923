/*
 * Keeps the browsing history in one Firebird table behind a single attachment and a long-lived
 * transaction, with an in-memory index kept in step. Each write runs a prepared statement and,
 * while an index is loaded or loading, is also recorded in a journal that the index takes later.
 * Commits and rollbacks mark how much of the journal the database holds. A one-row state table
 * holds a generation and a stamp, which move with each committed write so that a saved index
 * snapshot can be matched to the history. mutex_ guards database calls and indexMutex_ the index
 * and journal; where both are held, mutex_ is taken first.
 */
#include "history/HistoryDatabase.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/Paths.h"
#include "history/HistoryIndexLoad.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <random>

namespace tw {
namespace {

// Why a database file that exists could not be attached: another program
// holds its lock, the file or its folder cannot be written, or else the
// file is damaged or no database at all.
std::string OpeningFailureKey(const std::string& fileName)
{
    std::string path = fsPath(fileName).string();
    if (::access(path.c_str(), R_OK) != 0)
        return "Msg.DatabaseOpeningError2";
    if (HistoryDatabase::HeldByAnotherProcess(fileName))
        return "Msg.DatabaseLocked";
    std::string folder = fsPath(fileName).parent_path().string();
    if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0)
        return "Msg.DatabaseReadOnly";
    return "Msg.DatabaseDamaged";
}

// A text that names one database among all others.
std::string NewDatabaseIdentity()
{
    // Four 32-bit values from random_device, each written as eight hex digits, give a 32-character
    // identity.
    std::random_device random;
    std::string ident;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        ident += part;
    }
    return ident;
}

// The unsigned result is cast to int32_t, so a stamp may be negative.
int32_t NewStamp() { return static_cast<int32_t>(std::random_device()()); }

}  // namespace

// Shared by the main attachment and the background index load.
const fb::ConnectionParams HistoryDatabase::kConnectionParams = {"user_name=sysdba", "password=plumtoast",
                                                                 "lc_ctype=PDOX_CYRL"};

// The prepared statements are held together so that closing can drop all of them before the final
// commit. probe, upgrade and insertBlock are prepared only when needed and may stay null.
struct HistoryDatabase::Statements {
    std::unique_ptr<fb::Statement> probe, upgrade, clearAllMarks, minDate, maxDate, setMark, findByCrc, findCrcByUrl,
        listMarked, setMarkTrue, countAll, countTitled, deleteAll, insert, deleteByCrc, listDates, listAll,
        updateTitle, insertBlock;
};

// A load of the index running beside the window.
struct HistoryDatabase::IndexLoadRun {
    std::unique_ptr<HistoryIndexLoad> load;
    // Set by stopIndexLoad; the load's run reads it to give up early.
    std::atomic<bool> stop{false};
    // Filled by the worker thread. It is null when the load failed, and may be null when the load
    // was stopped.
    std::shared_ptr<HistoryIndex> index;
    std::optional<HistoryStamp> snapshotStamp;
    bool fromSnapshot = false;
    // Joined by finishIndexLoad or stopIndexLoad before the run is destroyed.
    std::thread thread;
};

HistoryDatabase::HistoryDatabase() : transaction_(attachment_) {}

HistoryDatabase::~HistoryDatabase() { CloseHistoryDatabase(); }

// The engine of the process that has the file open holds a lock on it.
bool HistoryDatabase::HeldByAnotherProcess(const std::string& fileName)
{
    // O_NONBLOCK keeps the open itself from waiting; the test only asks whether a shared lock
    // would have to wait.
    int fd = ::open(fsPath(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK counts as held. Any other flock failure reads as not held.
    bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Closes whatever is open first, so calling it again reopens the database. Returns false with
// openingError_ set when the file is missing, cannot be attached (the reason chosen by
// OpeningFailureKey), or fails while its statements are prepared.
bool HistoryDatabase::OpenHistoryDatabase(const std::string& dataPath)
{
    CloseHistoryDatabase();
    std::lock_guard lock(mutex_);
    openingError_.clear();
    std::string dir = NormalizeDirectory(dataPath);
    fileName_ = dir + kFileName;
    if (!FileExists(fileName_)) {
        openingError_ = Msg("Msg.DatabaseOpeningError") + " <" + fileName_ + ">";
        return false;
    }
    try {
        // The engine takes the path as UTF-8, converted from the current code page.
        attachment_.attach(CodePage::current().toUtf8(fileName_), kConnectionParams);
    } catch (const fb::Error&) {
        // The engine's own text is not shown; the user is told which of the
        // usual reasons it is.
        attachment_.detach();
        openingError_ = Msg("Msg.DatabaseOpeningError") + "\n\n" + Msg(OpeningFailureKey(fileName_)) + "\n" + "<" +
                        fileName_ + ">";
        return false;
    }
    try {
        openSteps();
    } catch (const fb::Error& e) {
        // A database that opened but cannot be used is closed again rather
        // than left half prepared.
        std::string text = e.what();
        CloseHistoryDatabase();
        openingError_ = cp(text);
        return false;
    }
    return true;
}

// Order matters: the upgrade and the state table are committed before any statement naming them is
// prepared. clearAllMarks then sets every mark of a freshly upgraded table to 'F' and commits it
// at once, so the old rows do not keep a null mark.
void HistoryDatabase::openSteps()
{
    st_ = std::make_unique<Statements>();
    transaction_.ensureStarted();
    upgraded_ = upgradeIfNeeded();

    addStateTableIfMissing();

    auto prepare = [this](const char* sql) { return std::make_unique<fb::Statement>(attachment_, transaction_, sql); };
    historyWritten_ = false;
    st_->clearAllMarks = prepare("update tracewood set mark='F'");
    if (upgraded_) {
        st_->clearAllMarks->execute();
        historyWritten_ = true;
        CommitHistory();
    }

    st_->minDate = prepare("select min(dt) from tracewood");
    // The start date is read lazily by startDate(). The stop date is today.
    startDate_.reset();
    st_->maxDate = prepare("select max(dt) from tracewood");
    stopDate_ = QDate::currentDate();

    st_->setMark = prepare("update tracewood set mark=? where crc=?");
    st_->findByCrc = prepare("select dt, item, urllen from tracewood where crc = ? order by crc");
    // like gives a prefix match only; FindCrcByUrl narrows it to the exact URL.
    st_->findCrcByUrl = prepare("select item, urllen, crc, withtitle from tracewood where item like ?");
    st_->listMarked = prepare("select crc, urllen, item from tracewood where mark='T'");
    st_->setMarkTrue = prepare("update tracewood set mark='T' where crc=?");
    st_->countAll = prepare("select count(crc) from tracewood");
    st_->countTitled = prepare("select count(crc) from tracewood where (withtitle = 1)");
    st_->deleteAll = prepare("delete from tracewood");
    st_->insert = prepare("insert into tracewood values(?, ?, ?, ?, ?, ?, 'F')");
    st_->deleteByCrc = prepare("delete from tracewood where crc = ?");
    st_->listDates = prepare("select crc, dt from tracewood");
    st_->listAll = prepare("select crc, dt, item, urllen, gzip, withtitle, mark from tracewood");
    st_->updateTitle = prepare("update tracewood set item=?, withtitle=? where crc=?");
}

// An older table has no `mark` column. The column is added and committed
// before anything that names it is prepared: a statement prepared earlier
// would keep the old column list.
bool HistoryDatabase::upgradeIfNeeded()
{
    st_->probe = std::make_unique<fb::Statement>(
        attachment_, transaction_,
        "select * from RDB$RELATION_FIELDS where RDB$FIELD_NAME='MARK' and RDB$RELATION_NAME='TRACEWOOD'");
    // A fetched row means the column exists. The probe is closed so its cursor does not outlive
    // the check.
    st_->probe->execute();
    bool hasMark = st_->probe->fetch();
    st_->probe->close();
    if (hasMark)
        return false;

    st_->upgrade = std::make_unique<fb::Statement>(attachment_, transaction_, "alter table TRACEWOOD add mark VARCHAR(1)");
    st_->upgrade->execute();
    // commit ends the transaction and start opens a fresh one, so statements prepared afterwards
    // see the new column.
    transaction_.commit();
    transaction_.start();
    std::error_code ec;
    // Cutting kFileName off the end of fileName_ leaves the folder with its trailing separator,
    // and "Lists" is appended to it. A failure to create the folder lands in ec and is not acted
    // on.
    std::filesystem::create_directories(fsPath(fileName_.substr(0, fileName_.size() - std::string(kFileName).size()) + "Lists"), ec);
    return true;
}

// The state of the history that a snapshot of the index is checked against:
// a table of one row, added to a database made before it existed.
void HistoryDatabase::addStateTableIfMissing()
{
    fb::Statement probe(attachment_, transaction_,
                        "select 1 from RDB$RELATIONS where RDB$RELATION_NAME='TRACEWOOD_STATE'");
    probe.execute();
    bool present = probe.fetch();
    probe.close();
    if (present)
        return;
    // The table is created and committed before any row goes in. It then gets one row, a new
    // identity, a zero and a random stamp, which is committed on its own.
    fb::Statement(attachment_, transaction_, kStateTable).execute();
    transaction_.commit();
    transaction_.start();
    fb::Statement insert(attachment_, transaction_, "insert into tracewood_state values(?, 0, ?)");
    insert.bind(0, NewDatabaseIdentity());
    insert.bind(1, NewStamp());
    insert.execute();
    transaction_.commit();
    transaction_.start();
}

// At each commit that carries writes, in the same transaction: the generation
// moves on with the writes or not at all, and its row is locked only for the
// moment of the commit, so another attachment's writes never wait for it.
void HistoryDatabase::advanceGeneration()
{
    // Runs inside the caller's transaction; CommitHistory calls it just before commitRetaining.
    fb::Statement advance(attachment_, transaction_, "update tracewood_state set generation = generation + 1, stamp = ?");
    advance.bind(0, NewStamp());
    advance.execute();
}

std::filesystem::path HistoryDatabase::snapshotPath() const
{
    // The snapshot file lives in the database's folder.
    return fsPath(fileName_).parent_path() / HistoryIndexSnapshot::kFileName;
}

// The snapshot is rewritten when the history changed since it was written
// and the index holds every change (all of them committed now).
void HistoryDatabase::saveIndexSnapshot()
{
    // CommitHistory runs first, so every journal entry applied here is committed and the stamp
    // read next describes the index as it is. A snapshot is not rewritten when the stamp equals
    // the one it was loaded with. Errors are only printed, since this runs while closing.
    std::lock_guard lock(mutex_);
    if (!keepSnapshot_ || !st_ || !historyIndexLoaded())
        return;
    try {
        CommitHistory();
        std::lock_guard indexLock(indexMutex_);
        if (!index_)
            return;
        applyJournalLocked();
        std::optional<HistoryStamp> stamp = ReadHistoryStamp(attachment_, transaction_);
        std::string error;
        if (stamp && stamp != snapshotStamp_ && !HistoryIndexSnapshot::write(*index_, *stamp, snapshotPath(), error))
            std::fprintf(stderr, "tracewood: the history index is not kept beside the database: %s\n", error.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracewood: %s\n", e.what());
    }
}

void HistoryDatabase::CloseHistoryDatabase()
{
    // The background load is stopped before the snapshot is saved. The snapshot is saved before
    // the statements and the index go away, because saving needs both.
    stopIndexLoad();
    saveIndexSnapshot();
    std::lock_guard lock(mutex_);
    if (st_) {
        // Result sets first, then the statements, then commit.
        for (auto* statement : {&st_->listMarked, &st_->setMarkTrue, &st_->probe, &st_->upgrade, &st_->countAll,
                                &st_->countTitled, &st_->deleteAll, &st_->insert, &st_->deleteByCrc, &st_->findByCrc,
                                &st_->findCrcByUrl, &st_->clearAllMarks, &st_->minDate, &st_->maxDate, &st_->setMark, &st_->listDates, &st_->listAll,
                                &st_->updateTitle, &st_->insertBlock})
            statement->reset();
        st_.reset();
    }
    {
        // Every index and journal field returns to its empty state, so a later open starts clean.
        // With keepSnapshot_ off, nothing is saved until a background load finishes again.
        std::lock_guard indexLock(indexMutex_);
        index_.reset();
        journal_.clear();
        journalCommitted_ = 0;
        uncommittedInIndex_ = false;
        snapshotStamp_.reset();
        keepSnapshot_ = false;
    }
    if (attachment_.attached()) {
        try {
            // A final commit keeps pending writes. A commit error is only printed, and the
            // rollback then ends the retained transaction before the detach.
            CommitHistory();
        } catch (const fb::Error& e) {
            std::fprintf(stderr, "tracewood: %s\n", e.what());
        }
        transaction_.rollback();
    }
    attachment_.detach();
}

void HistoryDatabase::EnsureTransaction()
{
    std::lock_guard lock(mutex_);
    if (isOpen())
        transaction_.ensureStarted();
}

// The index learns the journal when the window next asks for it, on the
// window's thread: a worker that commits never changes the index under the
// rows the window shows.
void HistoryDatabase::CommitHistory()
{
    std::lock_guard lock(mutex_);
    // Does nothing when no database is open or no transaction is active. Once the commit succeeds,
    // every journal entry so far counts as committed, so a later rollback keeps them.
    if (!isOpen() || !transaction_.active())
        return;
    try {
        if (historyWritten_)
            advanceGeneration();
        transaction_.commitRetaining();
    } catch (...) {
        // What the index would learn may not be what the database holds.
        std::lock_guard indexLock(indexMutex_);
        journal_.clear();
        index_.reset();
        // A load that is running when the commit fails is marked spoiled, and finishIndexLoad then
        // discards its result.
        loadSpoiled_ = loading_;
        throw;
    }
    historyWritten_ = false;
    std::lock_guard indexLock(indexMutex_);
    journalCommitted_ = journal_.size();
    uncommittedInIndex_ = false;
}

// The writes undone leave the journal; an index that took some of them
// already is dropped and loads afresh when next asked for.
void HistoryDatabase::RollbackHistory()
{
    std::lock_guard lock(mutex_);
    // The database side is undone first. If the index has already taken entries that are now
    // undone, the index is dropped; otherwise only the uncommitted tail of the journal goes. With
    // 5 entries of which 3 were committed, truncate leaves 3.
    if (isOpen() && transaction_.active())
        transaction_.rollbackRetaining();
    historyWritten_ = false;
    std::lock_guard indexLock(indexMutex_);
    if (uncommittedInIndex_) {
        index_.reset();
        journal_.clear();
        journalCommitted_ = 0;
        uncommittedInIndex_ = false;
        return;
    }
    journal_.truncate(journalCommitted_);
}

void HistoryDatabase::CommitAsOneChange(const std::function<void()>& change)
{
    std::lock_guard lock(mutex_);
    EnsureTransaction();
    // Committing before the change separates earlier writes from it, so a failure rolls back the
    // change alone. The exception still reaches the caller.
    CommitHistory();
    try {
        change();
        CommitHistory();
    } catch (...) {
        RollbackHistory();
        throw;
    }
}

namespace {

// The six values of a new row, into the parameters from `first` on.
void bindRow(fb::Statement& s, int first, int32_t crc, const std::string& dt, const std::string& item, int urllen,
             int gzip, int withtitle)
{
    s.bind(first, crc);
    s.bind(first + 1, dt);
    s.bind(first + 2, item);
    s.bind(first + 3, static_cast<int32_t>(urllen));
    s.bind(first + 4, static_cast<int32_t>(gzip));
    s.bind(first + 5, static_cast<int32_t>(withtitle));
}

}  // namespace

void HistoryDatabase::InsertRecord(int32_t crc, const std::string& dt, const std::string& item, int urllen, int gzip,
                                   int withtitle)
{
    std::lock_guard lock(mutex_);
    // The journal and the count change only after the insert has succeeded. A failing insert
    // throws and leaves both as they were.
    bindRow(*st_->insert, 0, crc, dt, item, urllen, gzip, withtitle);
    st_->insert->execute();
    rowInserted(crc, dt, item, urllen, gzip, withtitle);
}

void HistoryDatabase::rowInserted(int32_t crc, const std::string& dt, const std::string& item, int urllen, int gzip,
                                  int withtitle)
{
    recordWrite([&](HistoryJournal& j) { j.insert({crc, dt, item, urllen, gzip, withtitle, "F"}); });
    ++LiveRecordCount;
}

void HistoryDatabase::CheckRecordFits(const std::string& dt, const std::string& item)
{
    std::lock_guard lock(mutex_);
    // Checks dt and item against the insert's parameters 1 and 2 without touching the database,
    // throwing the same ValueTooLong that bind would.
    for (auto [index, text] : {std::pair{1, &dt}, std::pair{2, &item}})
        if (text->size() > st_->insert->maxTextLength(index))
            throw fb::ValueTooLong(text->size(), st_->insert->maxTextLength(index));
}

namespace {

// One statement that inserts `rows` rows, its parameters as long as those
// of the single insert (`single`) and in the same order, six a row.
std::string insertBlockStatement(const fb::Statement& single, size_t rows)
{
    // The text parameters are declared as long as the single insert's, so the limits match. With
    // rows = 2 the block declares c0 through w0 and c1 through w1, twelve "?" in all, plus two
    // insert lines.
    std::string dt = "varchar(" + std::to_string(single.maxTextLength(1)) + ")";
    std::string item = "varchar(" + std::to_string(single.maxTextLength(2)) + ")";
    std::string parameters, inserts;
    for (size_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r);
        parameters += (r ? ", c" : "c") + n + " integer = ?, d" + n + " " + dt + " = ?, i" + n + " " + item +
                      " = ?, u" + n + " integer = ?, g" + n + " integer = ?, w" + n + " integer = ?";
        inserts += "insert into tracewood values(:c" + n + ", :d" + n + ", :i" + n + ", :u" + n + ", :g" + n +
                   ", :w" + n + ", 'F');\n";
    }
    return "execute block (" + parameters + ") as begin\n" + inserts + "end";
}

}  // namespace

void HistoryDatabase::InsertRecords(const std::vector<HistoryRecord>& rows)
{
    std::lock_guard lock(mutex_);
    size_t done = 0;
    // The block statement is prepared once, on the first call with at least kInsertBlock rows. If
    // preparing fails it stays null and every row goes in singly.
    if (rows.size() >= kInsertBlock && !st_->insertBlock) {
        try {
            st_->insertBlock = std::make_unique<fb::Statement>(attachment_, transaction_,
                                                               insertBlockStatement(*st_->insert, kInsertBlock));
        } catch (const fb::Error&) {
            // Row by row, as InsertRecord does.
        }
    }
    // Only whole blocks go this way. For example, 2·kInsertBlock + 3 rows run as two blocks, and
    // the last 3 rows go in singly.
    for (; st_->insertBlock && done + kInsertBlock <= rows.size(); done += kInsertBlock) {
        fb::Statement& block = *st_->insertBlock;
        try {
            for (size_t r = 0; r < kInsertBlock; ++r) {
                const HistoryRecord& row = rows[done + r];
                // Row r fills parameters 6r to 6r+5.
                bindRow(block, static_cast<int>(6 * r), row.crc, row.dt, row.item, row.urllen, row.gzip,
                        row.withtitle);
            }
            block.execute();
        } catch (const fb::Error&) {
            // The block left nothing behind; row by row tells which row fails.
            break;
        }
        // The journal and the count are updated only after the block has run, in row order, just
        // as single inserts would update them.
        for (size_t r = done; r < done + kInsertBlock; ++r) {
            const HistoryRecord& row = rows[r];
            rowInserted(row.crc, row.dt, row.item, row.urllen, row.gzip, row.withtitle);
        }
    }
    for (; done < rows.size(); ++done) {
        const HistoryRecord& row = rows[done];
        try {
            InsertRecord(row.crc, row.dt, row.item, row.urllen, row.gzip, row.withtitle);
        } catch (const fb::Error& e) {
            // InsertFailed carries the index of the failing row. Rows before it stay inserted in
            // the open transaction.
            throw InsertFailed(e, done);
        }
    }
}

void HistoryDatabase::DeleteRecordByCrc(int32_t crc)
{
    std::lock_guard lock(mutex_);
    st_->deleteByCrc->bind(0, crc);
    st_->deleteByCrc->execute();
    recordWrite([&](HistoryJournal& j) { j.remove(crc); });
    --LiveRecordCount;
}

std::optional<HistoryDatabase::StoredPage> HistoryDatabase::FindRecordByCrc(int32_t crc)
{
    std::lock_guard lock(mutex_);
    fb::Statement& s = *st_->findByCrc;
    s.bind(0, crc);
    s.execute();
    std::optional<StoredPage> page;
    // Only the first matching row is used. The cursor is closed so the statement can run again.
    if (s.fetch())
        page = StoredPage{s.asText(0), s.asText(1), static_cast<int>(s.asInt(2))};
    s.close();
    return page;
}

std::optional<HistoryDatabase::DateText> HistoryDatabase::StoredDate(int32_t crc)
{
    auto page = FindRecordByCrc(crc);
    return page ? std::optional<DateText>(DateText(page->dt)) : std::nullopt;
}

bool HistoryDatabase::ForEachStoredDate(const std::function<void(int32_t crc, std::string_view dt)>& row)
{
    // Writes hold the lock: none comes while the rows are gone through.
    std::lock_guard lock(mutex_);
    // The index is used only when it holds every write: the journal is empty and no journal is
    // being applied. Its rows are read under its shared lock, and removed rows are skipped.
    // Otherwise the table is read. The result tells which source was used.
    if (std::shared_ptr<const HistoryIndex> index = indexHoldingEveryWrite()) {
        std::shared_lock rows(index->mutex());
        const HistoryTable& table = index->table();
        for (HistoryTable::Row r = 0; r < table.size(); ++r)
            if (!table.removed(r))
                row(table.crc(r), table.dt(r));
        return true;
    }
    fb::Statement& s = *st_->listDates;
    s.execute();
    // Closes the cursor even when the callback throws.
    struct Close {
        fb::Statement& s;
        ~Close() { s.close(); }
    } close{s};
    while (s.fetch())
        row(static_cast<int32_t>(s.asInt(0)), s.textView(1));
    return false;
}

std::shared_ptr<const HistoryIndex> HistoryDatabase::indexHoldingEveryWrite() const
{
    std::lock_guard indexLock(indexMutex_);
    if (!index_ || !journal_.empty() || journalsInFlight_ > 0)
        return nullptr;
    return index_;
}

std::string HistoryDatabase::FindCrcByUrl(const std::string& url)
{
    std::lock_guard lock(mutex_);
    fb::Statement& s = *st_->findCrcByUrl;
    // The prefix match narrows the rows. The stored URL length and the leading bytes of item then
    // confirm the exact URL, and only a row with a title counts. For example, url "a.b" matches
    // item "a.b/x" by like, but its urllen of 5 is not 3. The crc comes back as decimal text, or
    // as an empty string when no row matches.
    s.bind(0, url + "%");
    s.execute();
    std::string answer;
    while (s.fetch()) {
        std::string item = s.asText(0);
        auto urllen = static_cast<size_t>(s.asInt(1));
        if (urllen == url.size() && item.compare(0, urllen, url) == 0 && s.asInt(3) == 1) {
            answer = std::to_string(s.asInt(2));
            break;
        }
    }
    s.close();
    return answer;
}

int64_t HistoryDatabase::singleValue(fb::Statement& statement)
{
    std::lock_guard lock(mutex_);
    statement.execute();
    // An empty result gives 0.
    int64_t value = statement.fetch() ? statement.asInt(0) : 0;
    statement.close();
    return value;
}

// Returns 0 when no database is open, without touching the statements.
int HistoryDatabase::CountTitledRecords() { return isOpen() ? static_cast<int>(singleValue(*st_->countTitled)) : 0; }

int HistoryDatabase::CountAllRecords() { return isOpen() ? static_cast<int>(singleValue(*st_->countAll)) : 0; }

void HistoryDatabase::DeleteAllRecords()
{
    std::lock_guard lock(mutex_);
    st_->deleteAll->execute();
    recordWrite([](HistoryJournal& j) { j.removeAll(); });
}

void HistoryDatabase::ClearAllMarks()
{
    std::lock_guard lock(mutex_);
    st_->clearAllMarks->execute();
    recordWrite([](HistoryJournal& j) { j.setAllMarks('F'); });
}

void HistoryDatabase::SetMarkTrue(int32_t crc)
{
    std::lock_guard lock(mutex_);
    st_->setMarkTrue->bind(0, crc);
    st_->setMarkTrue->execute();
    recordWrite([&](HistoryJournal& j) { j.setMark(crc, 'T'); });
}

void HistoryDatabase::SetMark(int32_t crc, const std::string& mark)
{
    std::lock_guard lock(mutex_);
    st_->setMark->bind(0, mark);
    st_->setMark->bind(1, crc);
    st_->setMark->execute();
    // An empty mark is recorded in the journal as the zero byte.
    recordWrite([&](HistoryJournal& j) { j.setMark(crc, mark.empty() ? '\0' : mark[0]); });
}

// Only an index, loaded or loading, needs the journal; it is written under the index's
// lock, since the window's thread takes it from there.
template <typename Write>
void HistoryDatabase::recordWrite(Write write)
{
    // Set even when no journal is kept, so the next commit still advances the generation.
    historyWritten_ = true;
    std::lock_guard indexLock(indexMutex_);
    if (index_ || loading_)
        write(journal_);
}

ColumnBytes HistoryDatabase::ReadColumnBytes()
{
    // Returns a table of what the item column does to each byte: kept[c] is what byte c becomes on
    // the way through, and upper maps each kept byte to its upper-case form. Byte 0, and any byte
    // never produced, maps to itself. A reply of another length throws, since the byte positions
    // would no longer line up.
    std::lock_guard lock(mutex_);
    // A text of every non-zero byte value, typed as the item column so that
    // its character set applies; a zero byte stays zero.
    fb::Statement s(attachment_, transaction_,
                    "select cast(? as type of column tracewood.item), upper(cast(? as type of column tracewood.item)) "
                    "from rdb$database");
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    s.bind(0, bytes);
    s.bind(1, bytes);
    s.execute();
    if (!s.fetch() || s.textView(0).size() != bytes.size() || s.textView(1).size() != bytes.size())
        throw fb::Error("the item column changes the length of a text", 0);
    ColumnBytes table{};
    for (int c = 0; c < 256; ++c)
        table.kept[c] = table.upper[c] = static_cast<unsigned char>(c);
    std::string_view kept = s.textView(0), upper = s.textView(1);
    for (int c = 1; c < 256; ++c) {
        auto keptByte = static_cast<unsigned char>(kept[c - 1]);
        table.kept[c] = keptByte;
        // upper is indexed by the kept byte, not by c: if c comes back as k, upper[k] holds the
        // upper-case form of k.
        table.upper[keptByte] = static_cast<unsigned char>(upper[c - 1]);
    }
    s.close();
    return table;
}

std::vector<HistoryRecord> HistoryDatabase::ListAllRecords()
{
    std::vector<HistoryRecord> records;
    fb::Statement& s = *st_->listAll;
    s.execute();
    // A null withtitle reads as 0, and a null mark as an empty string.
    while (s.fetch())
        records.push_back({static_cast<int32_t>(s.asInt(0)), s.asText(1), s.asText(2), static_cast<int>(s.asInt(3)),
                           static_cast<int>(s.asInt(4)), s.isNull(5) ? 0 : static_cast<int>(s.asInt(5)),
                           s.isNull(6) ? std::string() : s.asText(6)});
    s.close();
    return records;
}

void HistoryDatabase::UpdateRecordTitle(const HistoryRecord& record)
{
    std::lock_guard lock(mutex_);
    fb::Statement& s = *st_->updateTitle;
    s.bind(0, record.item);
    s.bind(1, static_cast<int32_t>(record.withtitle));
    s.bind(2, record.crc);
    s.execute();
    // Also while the index loads: the load's snapshot may predate this write.
    recordWrite([&](HistoryJournal& j) {
        // A title change is recorded as removing the old row and inserting the whole new one.
        j.remove(record.crc);
        j.insert(record);
    });
}

void HistoryDatabase::LoadHistoryIndex()
{
    // Waits for a running background load first; if it produced an index, nothing more is needed.
    // Otherwise the table is read here through listAll, and the journal is cleared because the
    // rows just read already hold every write.
    if (load_ && finishIndexLoad())
        return;
    std::lock_guard lock(mutex_);
    if (historyIndexLoaded() || !isOpen())
        return;
    std::shared_ptr<HistoryIndex> index = ReadHistoryIndex(*st_->listAll, ReadColumnBytes());
    std::lock_guard indexLock(indexMutex_);
    // The rows read above hold every write so far.
    journal_.clear();
    journalCommitted_ = 0;
    uncommittedInIndex_ = false;
    index_ = std::move(index);
}

bool HistoryDatabase::historyIndexLoaded() const
{
    std::lock_guard indexLock(indexMutex_);
    return index_ != nullptr;
}

bool HistoryDatabase::startIndexLoad(std::function<void()> onLoaded)
{
    // Returns false when there is nothing to start or the load cannot be set up. The index then
    // loads synchronously the next time it is asked for.
    if (!isOpen() || historyIndexLoaded() || load_)
        return false;
    auto run = std::make_unique<IndexLoadRun>();
    {
        std::lock_guard lock(mutex_);
        try {
            // The load's snapshot must hold every write so far.
            CommitHistory();
            run->load = std::make_unique<HistoryIndexLoad>(CodePage::current().toUtf8(fileName_), kConnectionParams,
                                                           ReadColumnBytes(), snapshotPath());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tracewood: the history index loads when needed: %s\n", e.what());
            return false;
        }
        std::lock_guard indexLock(indexMutex_);
        journal_.clear();
        journalCommitted_ = 0;
        // From here on, loading_ makes recordWrite keep the journal, so writes made during the
        // load are applied to its result.
        loading_ = true;
        loadSpoiled_ = false;
    }
    IndexLoadRun* job = run.get();
    // The thread gets a raw pointer. The run outlives the thread because finishIndexLoad and
    // stopIndexLoad both join it before resetting load_.
    run->thread = std::thread([job, onLoaded = std::move(onLoaded)] {
        job->index = job->load->run(job->stop);
        job->snapshotStamp = job->load->snapshotStamp();
        job->fromSnapshot = job->load->fromSnapshot();
        if (!job->index && !job->stop)
            std::fprintf(stderr, "tracewood: loading the history index failed: %s\n", job->load->error().c_str());
        job->load.reset();
        if (onLoaded)
            onLoaded();
    });
    load_ = std::move(run);
    return true;
}

bool HistoryDatabase::finishIndexLoad()
{
    // Joins the thread and adopts its index, unless the load failed or a failed commit spoiled it.
    // The journal gathered meanwhile stays, to be applied later. keepSnapshot_ is set so that
    // closing may rewrite the snapshot.
    if (!load_)
        return historyIndexLoaded();
    load_->thread.join();
    std::shared_ptr<HistoryIndex> index = std::move(load_->index);
    std::optional<HistoryStamp> snapshotStamp = load_->snapshotStamp;
    indexFromSnapshot_ = load_->fromSnapshot;
    load_.reset();
    std::lock_guard indexLock(indexMutex_);
    loading_ = false;
    if (!index || loadSpoiled_) {
        // Nothing to apply the journal to; the next query loads afresh.
        journal_.clear();
        journalCommitted_ = 0;
        return false;
    }
    index_ = std::move(index);
    snapshotStamp_ = snapshotStamp;
    keepSnapshot_ = true;
    return true;
}

void HistoryDatabase::stopIndexLoad()
{
    if (!load_)
        return;
    // stop is set before the join so the run can end early. Whatever it loaded is discarded,
    // together with the journal.
    load_->stop = true;
    load_->thread.join();
    load_.reset();
    std::lock_guard indexLock(indexMutex_);
    loading_ = false;
    journal_.clear();
    journalCommitted_ = 0;
}

void HistoryDatabase::applyJournalLocked()
{
    // The caller holds indexMutex_. Applying entries beyond the committed count marks the index as
    // holding writes that a rollback would undo.
    if (!index_) {
        // A load under way applies the journal once it is there.
        if (!loading_) {
            journal_.clear();
            journalCommitted_ = 0;
        }
        return;
    }
    if (!journal_.empty()) {
        uncommittedInIndex_ = uncommittedInIndex_ || journal_.size() > journalCommitted_;
        index_->apply(journal_);
    }
    journal_.clear();
    journalCommitted_ = 0;
}

void HistoryDatabase::applyJournalBesideWrites()
{
    // The journal is moved out under the lock and applied without it, so writers are not held up
    // meanwhile. journalsInFlight_ counts these applications, and indexHoldingEveryWrite refuses
    // the index until the count is back to zero.
    std::shared_ptr<HistoryIndex> index;
    HistoryJournal taken;
    {
        std::lock_guard indexLock(indexMutex_);
        if (!index_ || journal_.empty()) {
            applyJournalLocked();
            return;
        }
        // Taken is as good as applied: a rollback of it drops the index.
        uncommittedInIndex_ = uncommittedInIndex_ || journal_.size() > journalCommitted_;
        std::swap(taken, journal_);
        journalCommitted_ = 0;
        index = index_;
        ++journalsInFlight_;
    }
    // The destructor decrements the count even when apply throws.
    struct Landed {
        HistoryDatabase& database;
        ~Landed()
        {
            std::lock_guard indexLock(database.indexMutex_);
            --database.journalsInFlight_;
        }
    } landed{*this};
    index->apply(taken);
}

void HistoryDatabase::ApplyJournalToIndex() { applyJournalBesideWrites(); }

std::shared_ptr<const HistoryIndex> HistoryDatabase::historyIndex()
{
    // Loads the index when needed, applies the journal, then may swap in a compacted copy. Holders
    // of the old pointer keep the old copy.
    if (!isOpen())
        return nullptr;
    if (!historyIndexLoaded())
        LoadHistoryIndex();
    applyJournalBesideWrites();
    std::lock_guard indexLock(indexMutex_);
    if (!index_)
        return nullptr;
    if (index_->worthCompacting())
        index_ = index_->compacted();
    return index_;
}

std::vector<HistoryDatabase::MarkedRecord> HistoryDatabase::ListMarkedRecords()
{
    std::lock_guard lock(mutex_);
    fb::Statement& s = *st_->listMarked;
    s.execute();
    std::vector<MarkedRecord> records;
    while (s.fetch())
        records.push_back({static_cast<int32_t>(s.asInt(0)), static_cast<int>(s.asInt(1)), s.asText(2)});
    s.close();
    return records;
}

QDate HistoryDatabase::startDate()
{
    // Cached after the first read and reset only when the database opens.
    if (!startDate_)
        startDate_ = ParseDateText(MinDateText());
    return *startDate_;
}

// The index knows it without reading the table.
std::string HistoryDatabase::MinDateText()
{
    if (historyIndexLoaded())
        return std::string(historyIndex()->minDt());
    std::lock_guard lock(mutex_);
    st_->minDate->execute();
    // min over an empty table returns one null row, which reads as empty text.
    std::string text = st_->minDate->fetch() ? st_->minDate->asText(0) : std::string();
    st_->minDate->close();
    return text;
}

std::string HistoryDatabase::MaxDateText()
{
    std::lock_guard lock(mutex_);
    st_->maxDate->execute();
    // An empty table likewise gives empty text.
    std::string text = st_->maxDate->fetch() ? st_->maxDate->asText(0) : std::string();
    st_->maxDate->close();
    return text;
}

}  // namespace tw
