#pragma once
// Pressing a push button of another program's window through the desktop's accessibility
// bus (AT-SPI over D-Bus), where the session has one.
#include <chrono>
#include <cstdint>
#include <string>

namespace velk {

// Finds, among the applications on the accessibility bus (only the one with process id
// `pid` when it is not 0), a top-level window named `windowTitle`, and in it a push button
// named `buttonName`, and performs its first action. True when it was pressed. Gives up
// after `bound`; false when there is no accessibility bus.
bool AtspiPressButton(const std::string& windowTitle, uint32_t pid, const std::string& buttonName,
                      std::chrono::milliseconds bound);

}  // namespace velk
