#pragma once
// Loading the history index beside the window. The rows are read through an
// attachment of the load's own, in a read-only snapshot fixed when the load
// is prepared, so the program's own attachment goes on reading and writing
// meanwhile; what it writes from that moment on is journalled by its owner
// and applied once the index is there. The snapshot beside the database
// is used when it holds the state the load's transaction sees; else the
// rows are read and the snapshot written anew.
#include "history/Firebird.h"
#include "history/HistoryIndex.h"
#include "history/HistoryIndexSnapshot.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tw {

// Every row `listAll` gives (crc, dt, item, urllen, gzip, withtitle, mark)
// into a new, sorted index; null when `stop` became true on the way.
std::shared_ptr<HistoryIndex> ReadHistoryIndex(fb::Statement& listAll, const ColumnBytes& bytes,
                                               const std::atomic<bool>* stop = nullptr);

// The database's identity and state as `transaction` sees them; nullopt for
// a database without its state table's row.
std::optional<HistoryStamp> ReadHistoryStamp(fb::Attachment& attachment, fb::Transaction& transaction);

class HistoryIndexLoad {
public:
    // Attaches to the database file (its name as the engine takes it) and
    // starts the read-only transaction now. `snapshot`: the index's file
    // beside the database, or empty for none. Throws fb::Error.
    HistoryIndexLoad(const std::string& engineFileName, const fb::ConnectionParams& params, const ColumnBytes& bytes,
                     std::filesystem::path snapshot = {});
    ~HistoryIndexLoad();
    HistoryIndexLoad(const HistoryIndexLoad&) = delete;
    HistoryIndexLoad& operator=(const HistoryIndexLoad&) = delete;

    // The long part, once, on any thread: the index, or null when `stop`
    // became true or reading failed (error() says why).
    std::shared_ptr<HistoryIndex> run(const std::atomic<bool>& stop);
    const std::string& error() const { return error_; }
    // The state the snapshot file holds after run(), when it holds this index.
    const std::optional<HistoryStamp>& snapshotStamp() const { return snapshotStamp_; }
    bool fromSnapshot() const { return fromSnapshot_; }

private:
    std::shared_ptr<HistoryIndex> readRows(const std::atomic<bool>& stop);

    fb::Attachment attachment_;
    fb::Transaction transaction_;
    ColumnBytes bytes_;
    std::filesystem::path snapshot_;
    std::optional<HistoryStamp> snapshotStamp_;
    bool fromSnapshot_ = false;
    std::string error_;
};

}  // namespace tw
