// Memory of the long texts of a sync run.
#include "sync/TextBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

// From this size on a buffer is mapped memory of its own.
constexpr size_t kMapFrom = size_t(1) << 20;
constexpr size_t kPage = 4096;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

constexpr size_t kHugePage = size_t(2) << 20;

// `bytes` of new memory starting on a huge page's boundary, so that all of it can be huge
// pages; null when there is no room.
void* mapBytes(size_t bytes) {
    void* p = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) ::munmap(p, aligned - at);
    const uintptr_t endOfUse = aligned + bytes;
    const uintptr_t endOfMap = at + bytes + kHugePage;
    if (endOfMap > endOfUse) ::munmap(reinterpret_cast<void*>(endOfUse), endOfMap - endOfUse);
    return reinterpret_cast<void*>(aligned);
}

// Only advice: without huge pages the buffer works all the same.
void adviseHuge(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace

void GuidexTextBuffer::release() {
    if (mapped_) ::munmap(data_, capacity_);
    else std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

void GuidexTextBuffer::grow(size_t needed) {
    if (needed < size_) throw std::bad_alloc();  // the size overflowed
    size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
    if (capacity < 256) capacity = 256;
    if (capacity < kMapFrom) {
        void* p = std::realloc(data_, capacity);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
        return;
    }
    capacity = roundUp(capacity, kPage);
    void* p = mapBytes(capacity);
    if (!p) throw std::bad_alloc();
    adviseHuge(p, capacity);
    if (mapped_) {
        // The pages written so far move to the start of the new memory as they are.
        if (::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, p) == MAP_FAILED) {
            ::munmap(p, capacity);
            throw std::bad_alloc();
        }
    } else {
        if (size_) std::memcpy(p, data_, size_);
        std::free(data_);
    }
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    mapped_ = true;
}
