/*
 * Builds a HistoryIndex for a database, either from a snapshot file kept beside it or by reading
 * every row. run() reads the state table's stamp first, and a snapshot is used only for that
 * stamp. A fresh read is written back as the snapshot under the same stamp. All reads happen
 * inside one read-only transaction, which the constructor starts and the destructor rolls back. A
 * failure ends as a null index with error_ set.
 */
#include "history/HistoryIndexLoad.h"

#include <cstdio>

namespace tw {

std::shared_ptr<HistoryIndex> ReadHistoryIndex(fb::Statement& listAll, const ColumnBytes& bytes,
                                               const std::atomic<bool>* stop)
{
    auto index = std::make_shared<HistoryIndex>(bytes);
    listAll.execute();
    for (size_t rows = 0; listAll.fetch(); ++rows) {
        // The stop flag is checked once per 4096 rows, starting with the first row. A stopped load
        // closes the statement and returns no partial index.
        if (stop && rows % 4096 == 0 && stop->load(std::memory_order_relaxed)) {
            listAll.close();
            return nullptr;
        }
        // The value positions follow the select's column order: crc, dt, item, urllen, gzip,
        // withtitle, mark. A null withtitle counts as 0.
        index->add({static_cast<int32_t>(listAll.asInt(0)), listAll.textView(1), listAll.textView(2),
                    static_cast<int>(listAll.asInt(3)), static_cast<int>(listAll.asInt(4)),
                    listAll.isNull(5) ? 0 : static_cast<int>(listAll.asInt(5)), listAll.textView(6)});
    }
    listAll.close();
    // Every row must be added before this call, because it upper-cases, hashes and sorts once for
    // all of them.
    index->finishLoading();
    return index;
}

std::optional<HistoryStamp> ReadHistoryStamp(fb::Attachment& attachment, fb::Transaction& transaction)
{
    fb::Statement read(attachment, transaction, "select ident, generation, stamp from tracewood_state");
    read.execute();
    std::optional<HistoryStamp> stamp;
    // No row, or a null ident, gives no stamp.
    if (read.fetch() && !read.isNull(0))
        stamp = HistoryStamp{read.asText(0), read.asInt(1), read.asInt(2)};
    // A second row would make the state ambiguous.
    if (read.fetch())
        stamp.reset();
    read.close();
    return stamp;
}

HistoryIndexLoad::HistoryIndexLoad(const std::string& engineFileName, const fb::ConnectionParams& params,
                                   const ColumnBytes& bytes, std::filesystem::path snapshot)
    : transaction_(attachment_), bytes_(bytes), snapshot_(std::move(snapshot))
{
    attachment_.attach(engineFileName, params);
    transaction_.startReadOnly();
}

HistoryIndexLoad::~HistoryIndexLoad()
{
    transaction_.rollback();
    attachment_.detach();
}

std::shared_ptr<HistoryIndex> HistoryIndexLoad::run(const std::atomic<bool>& stop)
{
    try {
        std::optional<HistoryStamp> stamp;
        if (!snapshot_.empty())
            stamp = ReadHistoryStamp(attachment_, transaction_);
        std::string why;
        if (stamp) {
            if (auto index = HistoryIndexSnapshot::read(snapshot_, *stamp, bytes_, why)) {
                snapshotStamp_ = stamp;
                fromSnapshot_ = true;
                return index;
            }
            // A missing snapshot file is not reported; any other failed read is reported with its
            // reason.
            if (std::filesystem::exists(snapshot_))
                std::fprintf(stderr, "tracewood: the history index is read from the database, not from %s: %s\n",
                             snapshot_.c_str(), why.c_str());
        }
        std::shared_ptr<HistoryIndex> index = readRows(stop);
        if (index && stamp) {
            // snapshotStamp_ is set only once a snapshot for the stamp exists, whether it was read
            // or written.
            if (HistoryIndexSnapshot::write(*index, *stamp, snapshot_, why))
                snapshotStamp_ = stamp;
            else
                std::fprintf(stderr, "tracewood: the history index is not kept beside the database: %s\n", why.c_str());
        }
        return index;
    } catch (const std::exception& e) {
        error_ = e.what();
        return nullptr;
    }
}

std::shared_ptr<HistoryIndex> HistoryIndexLoad::readRows(const std::atomic<bool>& stop)
{
    fb::Statement listAll(attachment_, transaction_, "select crc, dt, item, urllen, gzip, withtitle, mark from tracewood");
    return ReadHistoryIndex(listAll, bytes_, &stop);
}

}  // namespace tw
