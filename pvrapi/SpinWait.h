#pragma once
// A short busy wait before a thread blocks: a request and its answer pass between the caller
// and the worker within tens of microseconds, while waking a blocked thread costs as much
// again on a quiet machine and far more on a busy one. Bounded, so a long wait still sleeps.
#include <chrono>

// How long a waiter looks before it blocks.
inline constexpr std::chrono::microseconds kVorlexSpin{300};

// True as soon as ready() holds, false when it did not within `bound`.
template <class Ready>
bool VorlexSpinFor(std::chrono::microseconds bound, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
        if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}
