#pragma once
// The history index kept in a file beside the database, so that a start
// need not read every row through the engine. The file says which database
// and which state of it it holds (HistoryStamp); it is used only when that
// is the database's state now, and only when it is whole: a file that is
// stale, of another database, cut short or changed anywhere is passed over
// and the index is loaded from the database instead.
//
// Layout: one header block, then the row records, the items, the items
// upper-cased and the two orders, each section starting at a multiple of
// 64 KiB, so the item sections can be mapped rather than read. A hash of
// everything after the header block, and one of the header, find damage.
#include "history/HistoryIndex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tw {

// Which database, in which state: the identity the database was given when
// its state table was made, and the generation and random stamp that every
// transaction writing the history advances.
struct HistoryStamp {
    std::string ident;
    int64_t generation = 0;
    int64_t stamp = 0;
    bool operator==(const HistoryStamp&) const = default;
};

class HistoryIndexSnapshot {
public:
    static constexpr const char* kFileName = "TRACEWOOD.IDX";

    // Writes `index` as the history at `stamp`, through a file beside `path`
    // renamed into place, so that a reader never sees half a file. False,
    // with `error` set, when it could not; nothing is left behind then.
    static bool write(const HistoryIndex& index, const HistoryStamp& stamp, const std::filesystem::path& path,
                      std::string& error);

    // The index `path` holds, when it is the history at `stamp` read with
    // `bytes`, and whole; else null with `why` set (also for no file).
    static std::shared_ptr<HistoryIndex> read(const std::filesystem::path& path, const HistoryStamp& stamp,
                                              const ColumnBytes& bytes, std::string& why);
};

}  // namespace tw
