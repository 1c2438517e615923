/*
 * Keeps a growable byte buffer in one reserved range of address space, opened for reading and
 * writing a page-rounded step at a time, so growth inside the reservation never moves the bytes.
 * size_ counts bytes in use, usable_ the accessible page-rounded part, reserved_ the whole range;
 * the code keeps size_ <= usable_ <= reserved_. Only a request beyond the reservation makes
 * growReservation map a larger range and copy the bytes over, which invalidates pointers into the
 * old one. mapFile instead lays a private copy-on-write mapping of a file over the start of a
 * reservation.
 */
#include "history/ByteArena.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace tw {
namespace {

size_t pageSize()
{
    // The page size is read once, on first use.
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 8192 stays 8192.
size_t roundUpToPage(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

// Address space only: nothing is committed until made usable.
char* reserveAddresses(size_t bytes)
{
    // PROT_NONE with MAP_NORESERVE takes only addresses; touching them before mprotect faults.
    // Failure throws std::bad_alloc as an allocation would.
    void* at = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char*>(at);
}

// 16 MiB; every reservation made below is at least this large.
constexpr size_t kFirstReservation = size_t(16) << 20;

}  // namespace

ByteArena::~ByteArena() { release(); }

// Copies only the content into a fresh anonymous reservation, so a file-backed source becomes
// plain memory in the copy.
ByteArena::ByteArena(const ByteArena& other) { *this = other; }

ByteArena& ByteArena::operator=(const ByteArena& other)
{
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

ByteArena::ByteArena(ByteArena&& other) noexcept { *this = std::move(other); }

ByteArena& ByteArena::operator=(ByteArena&& other) noexcept
{
    if (this != &other) {
        // The target's own range is unmapped before it takes the other's; the source is left
        // empty, owning nothing.
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        usable_ = std::exchange(other.usable_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void ByteArena::release()
{
    // munmap covers the whole reservation, the still-inaccessible part and any file-mapped head
    // included.
    if (base_)
        ::munmap(base_, reserved_);
    base_ = nullptr;
    size_ = usable_ = reserved_ = mapped_ = 0;
}

bool ByteArena::mapFile(int fd, size_t offset, size_t length)
{
    release();
    // A zero length leaves an empty arena with no reservation and still counts as success.
    if (length == 0)
        return true;
    // mmap needs a page-aligned file offset; an unaligned one is refused with false.
    if (offset % pageSize() != 0)
        return false;
    // Room to grow by half again before the bytes have to move.
    size_t reserved = roundUpToPage(length + std::max(length / 2, kFirstReservation));
    // With 4096-byte pages, a 100 MiB file reserves 150 MiB and a 1 MiB file 17 MiB.
    char* base = reserveAddresses(reserved);
    // MAP_FIXED places the file over the first pages of the reservation; MAP_PRIVATE keeps writes
    // in memory, so the file is never changed through the arena.
    void* at = ::mmap(base, roundUpToPage(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
                      static_cast<off_t>(offset));
    if (at == MAP_FAILED) {
        ::munmap(base, reserved);
        return false;
    }
    base_ = base;
    reserved_ = reserved;
    size_ = mapped_ = length;
    usable_ = roundUpToPage(length);
    return true;
}

void ByteArena::growReservation(size_t bytes)
{
    // At least doubles: a 16 MiB reservation asked for 20 MiB becomes 32 MiB, while a request
    // beyond double is taken as asked, page-rounded.
    size_t reserved = roundUpToPage(std::max({bytes, reserved_ * 2, kFirstReservation}));
    char* base = reserveAddresses(reserved);
    // Only what is needed now, or the current content if larger, is made accessible in the new
    // range.
    size_t usable = roundUpToPage(std::max(bytes, size_));
    if (::mprotect(base, usable, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(base, reserved);
        throw std::bad_alloc();
    }
    // Content is copied before the old range is unmapped; pointers into the old range are invalid
    // afterwards.
    if (size_)
        std::memcpy(base, base_, size_);
    size_t size = size_;
    // release() zeroes every field, which is why size is saved and set back.
    release();
    base_ = base;
    size_ = size;
    usable_ = usable;
    reserved_ = reserved;
}

void ByteArena::reserve(size_t bytes)
{
    if (bytes <= usable_)
        return;
    // Beyond the reservation the bytes must move.
    if (bytes > reserved_) {
        growReservation(bytes);
        return;
    }
    // Made usable in steps of a quarter at least, so appends rarely call in.
    size_t usable = std::min(reserved_, roundUpToPage(std::max(bytes, usable_ + usable_ / 4)));
    // With 4096-byte pages and usable_ at 32768, a request for 33000 opens up to 40960, a quarter
    // more, capped at the reservation's end.
    if (::mprotect(base_ + usable_, usable - usable_, PROT_READ | PROT_WRITE) != 0)
        throw std::bad_alloc();
    usable_ = usable;
}

void ByteArena::resize(size_t bytes)
{
    if (bytes > size_) {
        reserve(bytes);
        // Grown bytes are zeroed, since earlier content or file data may lie there; shrinking only
        // lowers size_ and keeps the memory accessible.
        std::memset(base_ + size_, 0, bytes - size_);
    }
    size_ = bytes;
}

void ByteArena::append(std::string_view bytes)
{
    // An empty append does nothing, so an empty arena gets no reservation from it.
    if (bytes.empty())
        return;
    reserve(size_ + bytes.size());
    std::memcpy(base_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

// Clearing gives back the whole reservation instead of keeping it for reuse.
void ByteArena::clear() { release(); }

void ByteArena::shrinkToFit()
{
    size_t keep = roundUpToPage(size_);
    // Nothing happens when there is no reservation or no whole page lies past the content.
    if (!base_ || keep >= usable_)
        return;
    ::madvise(base_ + keep, usable_ - keep, MADV_DONTNEED);
    ::mprotect(base_ + keep, usable_ - keep, PROT_NONE);
    // The pages past `keep` were dropped with MADV_DONTNEED and made inaccessible, yet stay
    // reserved, so a later reserve reopens them without moving the bytes.
    usable_ = keep;
}

}  // namespace tw
