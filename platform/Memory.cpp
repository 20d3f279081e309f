#include "platform/Memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void VelkTuneProcessHeap() {
#if defined(__GLIBC__)
    // Fixed thresholds also stop glibc from raising them after large blocks are freed.
    constexpr int kLargeBlock = 128 * 1024;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    mallopt(M_TRIM_THRESHOLD, kLargeBlock);
#endif
}
