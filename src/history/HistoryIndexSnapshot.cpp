/*
 * Writes the history index to a file beside the database and reads it back, refusing any file that
 * does not match. write() computes the section offsets with layoutFor, streams the sections
 * through SnapshotWriter, which hashes every body byte as it goes, and writes the header at offset
 * 0 last. It writes into a ".new" file and renames it over the target only when everything
 * succeeded. read() checks in rising cost: the header and its hash, the stamp and column bytes,
 * the counts, the file size against the layout those counts give, the body hash, and then every
 * record and both orders, before it returns the index.
 */
#include "history/HistoryIndexSnapshot.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <vector>

namespace tw {
namespace {

using Row = HistoryIndex::Row;

constexpr char kMagic[8] = {'T', 'W', 'I', 'N', 'D', 'E', 'X', '1'};
constexpr uint32_t kVersion = 1;
// The value is stored in native byte order, so a file written on a machine of the other order
// reads as a different value here and is refused.
constexpr uint32_t kByteOrder = 0x01020304;
// Large enough for any page size the item sections may be mapped with.
constexpr uint64_t kAlign = 64 * 1024;

// Written at offset 0 and read back whole as raw bytes; the version, byte order and record size
// fields guard that the reader lays it out the same way.
struct Header {
    char magic[8];
    uint32_t version;
    uint32_t byteOrder;
    uint32_t recordSize;
    uint32_t unused;
    char ident[64];
    int64_t generation;
    int64_t stamp;
    // kept and upper are copies of the ColumnBytes tables the index was built with; read() refuses
    // the file when the caller's tables differ in any byte.
    uint8_t kept[256];
    uint8_t upper[256];
    // byItemRows is 0 when the index had no item order, and otherwise equals rows; read() refuses
    // any other value.
    uint64_t rows, itemBytes, removed, byItemRows;
    uint64_t bodyHash;
    uint64_t headerHash;  // of the bytes before it
};
static_assert(sizeof(Header) <= kAlign);

// Rounds up to the next multiple of kAlign and leaves an exact multiple as it is: alignUp(65536)
// is 65536, alignUp(113536) is 131072.
uint64_t alignUp(uint64_t at) { return (at + kAlign - 1) / kAlign * kAlign; }

// Where each section lies, from the counts alone: the reader recomputes it
// rather than trusting offsets in the file.
struct Layout {
    uint64_t recordsAt, itemsAt, upperAt, byDtAt, byItemAt, fileSize;
};

// For 1000 records of 48 bytes and 100000 item bytes, the records start at 65536 and end at
// 113536. The items start at 131072 and end at 231072, and the upper-cased items, the same length,
// start at 262144. With no rows every section starts at 65536 and the file is just the header
// block.
Layout layoutFor(uint64_t rows, uint64_t recordSize, uint64_t itemBytes, uint64_t byItemRows)
{
    Layout l{};
    l.recordsAt = kAlign;
    l.itemsAt = alignUp(l.recordsAt + rows * recordSize);
    l.upperAt = alignUp(l.itemsAt + itemBytes);
    l.byDtAt = alignUp(l.upperAt + itemBytes);
    l.byItemAt = alignUp(l.byDtAt + rows * sizeof(Row));
    l.fileSize = alignUp(l.byItemAt + byItemRows * sizeof(Row));
    return l;
}

// Covers every byte before headerHash, bodyHash included, so a damaged body hash also fails the
// header check.
uint64_t headerHash(const Header& header) { return XXH3_64bits(&header, offsetof(Header, headerHash)); }

struct HashState {
    HashState() : state(XXH3_createState()) { XXH3_64bits_reset(state); }
    ~HashState() { XXH3_freeState(state); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    void add(const void* data, size_t bytes) { XXH3_64bits_update(state, data, bytes); }
    uint64_t digest() const { return XXH3_64bits_digest(state); }
    XXH3_state_t* state;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // Closes only when close() has not already done so, because close() leaves -1 behind.
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, answering whether the close succeeded.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Reads exactly `bytes`, looping over short reads and retrying on EINTR. End of file (a read of 0)
// or an error gives false and may leave `data` partly filled.
bool readAt(int fd, void* data, size_t bytes, uint64_t offset)
{
    auto* to = static_cast<char*>(data);
    while (bytes > 0) {
        ssize_t got = ::pread(fd, to, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        bytes -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The file's bytes after the header block, hashed without mapping them, so
// that checking does not make them part of this process's memory.
bool hashBody(int fd, uint64_t from, uint64_t to, uint64_t& hash)
{
    HashState state;
    // A 4 MiB buffer bounds the memory used, whatever the file's size.
    std::vector<char> buffer(4 << 20);
    for (uint64_t at = from; at < to;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
        if (!readAt(fd, buffer.data(), chunk, at))
            return false;
        state.add(buffer.data(), chunk);
        at += chunk;
    }
    hash = state.digest();
    return true;
}

// Sequential writing with every byte after the header block hashed.
class SnapshotWriter {
public:
    explicit SnapshotWriter(int fd) : fd_(fd) {}
    // Hashes the bytes before writing them, so the digest covers exactly what was asked for,
    // padding included. It writes with pwrite at its own position and never uses the descriptor's
    // offset.
    bool put(const void* data, size_t bytes)
    {
        body_.add(data, bytes);
        const auto* from = static_cast<const char*>(data);
        while (bytes > 0) {
            ssize_t put = ::pwrite(fd_, from, bytes, static_cast<off_t>(at_));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            from += put;
            bytes -= static_cast<size_t>(put);
            at_ += static_cast<uint64_t>(put);
        }
        return true;
    }
    bool padTo(uint64_t offset)
    {
        static const std::vector<char> zeros(kAlign, 0);
        // The gap before a section is always under kAlign, because each offset is alignUp of the
        // previous end; the single zero buffer of kAlign bytes relies on this.
        return offset <= at_ && offset - at_ == 0 ? true : put(zeros.data(), static_cast<size_t>(offset - at_));
    }
    template <class T>
    bool section(uint64_t offset, const T* data, size_t count)
    {
        return padTo(offset) && put(data, count * sizeof(T));
    }
    // Moves the position without writing or hashing anything.
    void skipTo(uint64_t offset) { at_ = offset; }
    uint64_t bodyHash() const { return body_.digest(); }

private:
    int fd_;
    uint64_t at_ = 0;
    HashState body_;
};

// Every row once: an order that is not a permutation would show rows twice
// or not at all.
bool isPermutation(const std::vector<Row>& order, size_t rows)
{
    if (order.size() != rows)
        return false;
    // One byte per row marks it seen, so a duplicate or out-of-range number fails at once.
    std::vector<uint8_t> seen(rows, 0);
    for (Row row : order) {
        if (row >= rows || seen[row])
            return false;
        seen[row] = 1;
    }
    return true;
}

template <class T>
bool readVector(int fd, std::vector<T>& into, size_t count, uint64_t offset)
{
    // Resizes first so the vector holds exactly `count` elements; a count of zero needs no read.
    into.resize(count);
    return count == 0 || readAt(fd, into.data(), count * sizeof(T), offset);
}

bool loadArena(int fd, ByteArena& arena, uint64_t offset, size_t bytes)
{
    // Maps the bytes when the arena can; otherwise it reads them into the arena's own memory.
    if (arena.mapFile(fd, offset, bytes))
        return true;
    arena.resize(bytes);
    return bytes == 0 || readAt(fd, arena.data(), bytes, offset);
}

}  // namespace

bool HistoryIndexSnapshot::write(const HistoryIndex& index, const HistoryStamp& stamp,
                                 const std::filesystem::path& path, std::string& error)
{
    // The ident may be at most 63 bytes, so the zeroed header always keeps a terminating zero,
    // which read() relies on.
    if (stamp.ident.size() >= sizeof(Header::ident)) {
        error = "the database's identity is too long";
        return false;
    }
    std::filesystem::path partial = path;
    partial += ".new";
    // The partial file is created owner-only and truncated, so a leftover from an earlier failed
    // write is overwritten.
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = partial.string() + ": " + std::strerror(errno);
        return false;
    }
    // Both locks are held until the function returns, so the records, arenas, orders and header
    // counts all come from one state of the index.
    std::shared_lock lock(index.mutex());
    std::lock_guard itemLock(index.itemOrderMutex_);
    const HistoryTable& table = index.table_;
    // Without an item order no byItem entries are written and byItemRows becomes 0, which read()
    // takes to mean no item order.
    const std::vector<Row>& byItem = index.itemOrdered_ ? index.byItem_ : std::vector<Row>();
    Layout layout = layoutFor(table.size(), sizeof(HistoryTable::Record), table.itemBytes(), byItem.size());

    SnapshotWriter out(fd.get());
    // Leaves the header block for last, because the body hash that goes into the header is known
    // only after every section has been put.
    out.skipTo(layout.recordsAt);
    // The && chain stops at the first failed section. padTo(fileSize) fills out the last section,
    // so the file's size equals the layout.fileSize that read() demands.
    bool written = out.section(layout.recordsAt, table.records_.data(), table.records_.size()) &&
                   out.section(layout.itemsAt, table.arena_.data(), table.arena_.size()) &&
                   out.section(layout.upperAt, index.upperArena_.data(), index.upperArena_.size()) &&
                   out.section(layout.byDtAt, index.byDt_.data(), index.byDt_.size()) &&
                   out.section(layout.byItemAt, byItem.data(), byItem.size()) && out.padTo(layout.fileSize);

    Header header;
    // Zeroing first leaves the unused ident bytes zero, so the text ends with a terminator and the
    // header hash depends only on the fields set below.
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.byteOrder = kByteOrder;
    header.recordSize = sizeof(HistoryTable::Record);
    std::memcpy(header.ident, stamp.ident.data(), stamp.ident.size());
    header.generation = stamp.generation;
    header.stamp = stamp.stamp;
    std::memcpy(header.kept, index.bytes_.kept.data(), 256);
    std::memcpy(header.upper, index.bytes_.upper.data(), 256);
    header.rows = table.size();
    header.itemBytes = table.itemBytes();
    header.removed = index.removed_;
    header.byItemRows = byItem.size();
    header.bodyHash = out.bodyHash();
    header.headerHash = headerHash(header);
    // The header goes to offset 0 only after the whole body; a short write counts as a failure.
    written = written && ::pwrite(fd.get(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    // No fsync: a file cut short by a crash fails its hash and is rebuilt.
    if (written && fd.close() && ::rename(partial.c_str(), path.c_str()) == 0)
        return true;
    // A short write may leave errno unset, and EIO is reported then; the partial file is removed,
    // so nothing is left behind.
    error = path.string() + ": " + std::strerror(errno ? errno : EIO);
    ::unlink(partial.c_str());
    return false;
}

std::shared_ptr<HistoryIndex> HistoryIndexSnapshot::read(const std::filesystem::path& path, const HistoryStamp& stamp,
                                                         const ColumnBytes& bytes, std::string& why)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // A missing file, a failed fstat and anything but a regular file all count as no snapshot.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "there is none";
        return nullptr;
    }
    Header header;
    // The header hash is checked before any count is trusted. The record size must equal this
    // build's, because records are read as raw bytes.
    if (!readAt(fd.get(), &header, sizeof header, 0) || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        header.version != kVersion || header.byteOrder != kByteOrder ||
        header.recordSize != sizeof(HistoryTable::Record) || header.headerHash != headerHash(header)) {
        why = "its header is damaged or of another version";
        return nullptr;
    }
    // Forces a terminator, so comparing with the stamp's ident cannot run past the array.
    header.ident[sizeof header.ident - 1] = '\0';
    if (header.ident != stamp.ident) {
        why = "it is another database's";
        return nullptr;
    }
    if (header.generation != stamp.generation || header.stamp != stamp.stamp) {
        why = "the history changed since it was written";
        return nullptr;
    }
    if (std::memcmp(header.kept, bytes.kept.data(), 256) != 0 || std::memcmp(header.upper, bytes.upper.data(), 256) != 0) {
        why = "the item column treats text differently now";
        return nullptr;
    }
    // Bounds the counts before layoutFor multiplies them: rows stay below kNoRow, item offsets fit
    // in 32 bits, and an item order, when present, has one entry per row.
    if (header.rows >= HistoryTable::kNoRow || header.itemBytes > UINT32_MAX || header.removed > header.rows ||
        (header.byItemRows != 0 && header.byItemRows != header.rows)) {
        why = "its counts are impossible";
        return nullptr;
    }
    Layout layout = layoutFor(header.rows, header.recordSize, header.itemBytes, header.byItemRows);
    uint64_t bodyHash = 0;
    // The size must match the layout exactly before hashing, so a truncated or overlong file is
    // refused without reading it all.
    if (static_cast<uint64_t>(info.st_size) != layout.fileSize ||
        !hashBody(fd.get(), layout.recordsAt, layout.fileSize, bodyHash)) {
        why = "it is cut short";
        return nullptr;
    }
    if (bodyHash != header.bodyHash) {
        why = "it is damaged";
        return nullptr;
    }

    auto index = std::make_shared<HistoryIndex>(bytes);
    HistoryTable& table = index->table_;
    size_t rows = header.rows;
    // Records and the two orders are read into vectors; the item sections go through loadArena,
    // which may map them at their 64 KiB-aligned offsets.
    bool whole = readVector(fd.get(), table.records_, rows, layout.recordsAt) &&
                 readVector(fd.get(), index->byDt_, rows, layout.byDtAt) &&
                 readVector(fd.get(), index->byItem_, header.byItemRows, layout.byItemAt) &&
                 loadArena(fd.get(), table.arena_, layout.itemsAt, header.itemBytes) &&
                 loadArena(fd.get(), index->upperArena_, layout.upperAt, header.itemBytes);
    // Checked although the hash matched: a made-up file must not make the
    // index read outside its own memory.
    size_t removed = 0;
    // Each record's item slice must lie inside the arena, summed in 64 bits so a large offset
    // cannot wrap, and its date length must fit its buffer; removed records are counted to match
    // the header.
    for (const HistoryTable::Record& record : table.records_) {
        whole = whole && uint64_t(record.offset) + record.length <= header.itemBytes &&
                record.dtLength <= record.dt.size();
        removed += (record.flags & HistoryTable::kRemoved) ? 1 : 0;
    }
    whole = whole && removed == header.removed && isPermutation(index->byDt_, rows) &&
            (header.byItemRows == 0 || isPermutation(index->byItem_, rows));
    if (!whole) {
        why = "its rows do not hold together";
        return nullptr;
    }
    // The crc slots are not stored in the file and are rebuilt once the rows are in place.
    index->itemOrdered_ = header.byItemRows != 0;
    index->removed_ = removed;
    index->rebuildCrcSlots();
    return index;
}

}  // namespace tw
