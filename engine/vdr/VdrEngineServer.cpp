/*
 * Builds the VDR engine's server, makes its objects by class id, and packs and unpacks timer keys.
 * The server creates one backend when it is constructed and hands itself to the objects that need
 * VDR, so they share that backend.
 */
#include "engine/vdr/VdrEngine.h"

#include "engine/vdr/VdrBackend.h"
#include "engine/vdr/VdrObjects.h"
#include "engine/vdr/VdrScheduler.h"

namespace engine {

std::shared_ptr<EngineServer> CreateVdrEngineServer(const EngineSettings& settings) {
    // No connection yet: VDR may start after us, and every call connects when it must.
    return std::make_shared<vdr::VdrEngineServer>(settings);
}

}  // namespace engine

namespace engine::vdr {

namespace {
const char kTimerKeyPrefix[] = "vdr-timer:";
}

std::string TimerKey(const std::string& identity, int id) {
    return kTimerKeyPrefix + identity + "#" + std::to_string(id);
}

// The last '#' divides identity from id, so a '#' within the identity survives:
// "vdr-timer:5:a#b#12" gives "5:a#b" and 12. Use the outputs only on true: an id of 0 is written
// and then refused.
bool ParseTimerKey(const std::string& key, std::string* identity, int* id) {
    const size_t prefix = sizeof kTimerKeyPrefix - 1;
    auto hash = key.rfind('#');
    if (key.compare(0, prefix, kTimerKeyPrefix) != 0 || hash == std::string::npos || hash < prefix)
        return false;
    std::string digits = key.substr(hash + 1);
    // At most nine digits keeps std::stoi within int, so it cannot throw here.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *id = std::stoi(digits);
    *identity = key.substr(prefix, hash - prefix);
    return *id > 0;
}

VdrEngineServer::VdrEngineServer(const EngineSettings& settings)
    : backend_(std::make_shared<VdrBackend>(settings.vdrHost, settings.vdrPort)) {}

HRESULT VdrEngineServer::CreateObject(const Guid& clsid, uint32_t, const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Unknown* made = nullptr;
    // Needs the server to be held by a shared_ptr, as CreateVdrEngineServer does; otherwise
    // shared_from_this throws.
    auto self = shared_from_this();
    if (clsid == CLSID_RecScheduler)
        made = static_cast<RecScheduler*>(new VdrScheduler(self));
    else if (clsid == CLSID_RecStorage)
        made = static_cast<RecStorage*>(new VdrStorage(self));
    else if (clsid == CLSID_ChannelSource)
        made = static_cast<ChannelSource*>(new VdrChannelSource(self));
    else if (clsid == CLSID_RecorderStatus)
        made = static_cast<RecorderStatus*>(new VdrRecorderStatus(self));
    else if (clsid == CLSID_Reservation)
        made = static_cast<Reservation*>(new VdrReservation);
    else if (clsid == CLSID_CodeConverter)
        made = static_cast<CodeConverter*>(new VdrCodeConverter);
    else
        return REGDB_E_CLASSNOTREG;
    // The caller's reference comes from QueryInterface; Release then gives up the creating one, so
    // an object refused for its iid does not linger.
    HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
}

}  // namespace engine::vdr
