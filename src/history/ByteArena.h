#pragma once
// A growable, contiguous run of bytes that can begin as a private mapping of
// part of a file. The index's item texts come from its snapshot this way:
// the kernel reads a page when it is first touched and may drop it again
// under memory pressure, since it is unchanged file data; bytes appended
// later go into anonymous memory right after the mapped part, so the run
// stays contiguous. Address space is reserved ahead, so growing rarely
// copies.
#include <cstddef>
#include <string_view>

namespace tw {

class ByteArena {
public:
    ByteArena() = default;
    ~ByteArena();
    ByteArena(const ByteArena& other);
    ByteArena& operator=(const ByteArena& other);
    ByteArena(ByteArena&& other) noexcept;
    ByteArena& operator=(ByteArena&& other) noexcept;

    // Maps `length` bytes of the open file `fd` from `offset` (a multiple
    // of the page size) privately: writes stay in this process. False when
    // the kernel refuses; the arena is then empty.
    bool mapFile(int fd, size_t offset, size_t length);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return base_; }
    char* data() { return base_; }
    std::string_view view() const { return {base_, size_}; }
    // Bytes usable without growing.
    size_t capacity() const { return usable_; }
    // Bytes taken from a file rather than from memory.
    size_t mappedBytes() const { return mapped_; }

    void reserve(size_t bytes);
    // New bytes are zero.
    void resize(size_t bytes);
    void append(std::string_view bytes);
    void clear();
    // Gives back the unused memory after the bytes in use.
    void shrinkToFit();

private:
    void release();
    void growReservation(size_t bytes);

    char* base_ = nullptr;
    size_t size_ = 0;
    size_t usable_ = 0;    // readable and writable from base_
    size_t reserved_ = 0;  // address space held from base_
    size_t mapped_ = 0;
};

}  // namespace tw
