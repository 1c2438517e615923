#pragma once
// Loading the history index beside the window. The rows are read through an
// attachment of the load's own, in a read-only snapshot fixed when the load
// is prepared, so the program's own attachment goes on reading and writing
// meanwhile; what it writes from that moment on is journalled by its owner
// and applied once the index is there.
#include "history/Firebird.h"
#include "history/HistoryIndex.h"

#include <atomic>
#include <memory>
#include <string>

namespace tw {

// Every row `listAll` gives (crc, dt, item, urllen, gzip, withtitle, mark)
// into a new, sorted index; null when `stop` became true on the way.
std::shared_ptr<HistoryIndex> ReadHistoryIndex(fb::Statement& listAll, const ColumnBytes& bytes,
                                               const std::atomic<bool>* stop = nullptr);

class HistoryIndexLoad {
public:
    // Attaches to the database file (its name as the engine takes it) and
    // starts the snapshot now. Throws fb::Error.
    HistoryIndexLoad(const std::string& engineFileName, const fb::ConnectionParams& params, const ColumnBytes& bytes);
    ~HistoryIndexLoad();
    HistoryIndexLoad(const HistoryIndexLoad&) = delete;
    HistoryIndexLoad& operator=(const HistoryIndexLoad&) = delete;

    // The long part, once, on any thread: the index, or null when `stop`
    // became true or reading failed (error() says why).
    std::shared_ptr<HistoryIndex> run(const std::atomic<bool>& stop);
    const std::string& error() const { return error_; }

private:
    fb::Attachment attachment_;
    fb::Transaction transaction_;
    ColumnBytes bytes_;
    std::string error_;
};

}  // namespace tw
