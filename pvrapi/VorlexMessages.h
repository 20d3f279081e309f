#pragma once
// Thread messages of the worker (WM_USER plus an offset).
#include <cstdint>

constexpr uint32_t VORLEX_WM_USER = 1024;
constexpr uint32_t VORLEX_WM_QUIT = 0x0012;  // ends the message loop

constexpr uint32_t VM_QUIT_WORKER = VORLEX_WM_USER + 700;         // 1724
constexpr uint32_t VM_FIRST_CHANNEL = VORLEX_WM_USER + 800;       // 1824
constexpr uint32_t VM_NEXT_CHANNEL = VORLEX_WM_USER + 801;        // 1825
constexpr uint32_t VM_FIRST_TIMER = VORLEX_WM_USER + 803;         // 1827
constexpr uint32_t VM_NEXT_TIMER = VORLEX_WM_USER + 804;          // 1828
constexpr uint32_t VM_SET_TIMER = VORLEX_WM_USER + 805;           // 1829
constexpr uint32_t VM_DELETE_TIMER = VORLEX_WM_USER + 806;        // 1830
constexpr uint32_t VM_FIRST_RECORDED = VORLEX_WM_USER + 807;      // 1831
constexpr uint32_t VM_NEXT_RECORDED = VORLEX_WM_USER + 808;       // 1832
constexpr uint32_t VM_DISK_SPACE_LEFT = VORLEX_WM_USER + 812;     // 1836
constexpr uint32_t VM_DISK_SPACE_REQUIRED = VORLEX_WM_USER + 813; // 1837
constexpr uint32_t VM_IS_RECORDING = VORLEX_WM_USER + 814;        // 1838
constexpr uint32_t VM_ENGINE_VERDICT = VORLEX_WM_USER + 815;      // 1839: wParam event arg, lParam status
constexpr uint32_t VM_PREFETCH_TIMERS = VORLEX_WM_USER + 816;     // 1840: posted by the worker itself

// Messages whose wParam is a VorlexRequest (1826 and 1833 to 1835 are unused and ignored).
inline bool VorlexCarriesRequest(uint32_t message) {
    switch (message) {
    case VM_FIRST_CHANNEL: case VM_NEXT_CHANNEL: case VM_FIRST_TIMER: case VM_NEXT_TIMER:
    case VM_SET_TIMER: case VM_DELETE_TIMER: case VM_FIRST_RECORDED: case VM_NEXT_RECORDED:
    case VM_DISK_SPACE_LEFT: case VM_DISK_SPACE_REQUIRED: case VM_IS_RECORDING:
        return true;
    default:
        return false;
    }
}
