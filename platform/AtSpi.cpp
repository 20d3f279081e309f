#include "platform/AtSpi.h"

namespace velk {

bool AtspiPressButton(const std::string&, uint32_t, const std::string&, std::chrono::milliseconds) {
    return false;
}

}  // namespace velk
