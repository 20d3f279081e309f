#pragma once
// Creating engine objects by class id, as COM's CoCreateInstance would. The engine behind the
// class ids is chosen by the installation setting "pvrEngine" (HKLM\Software\velkforPC\Install):
// "sim" (the default, the embedded simulated engine) or "vdr" (with "vdrHost" and "vdrPort").
//
// One engine server per process and per setting stands in for an out-of-process COM server:
// every object created while a server lives is served by it, so a scheduler, a storage and a
// channel source of one session share one engine (one state file, one VDR connection). The
// server lives as long as any of its objects (each object keeps it alive); the next creation
// after that makes a new one and reads the settings again.
//
// Threads: CoCreateInstance may be called from any thread; the objects then belong to that
// thread (see engine/Interfaces.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Guid.h"
#include "engine/Interfaces.h"
#include "engine/Result.h"

namespace engine {

// What chooses and configures an engine. Read fresh by ReadEngineSettings at every server start.
struct EngineSettings {
    std::string engine = "sim";  // "pvrEngine"
    std::string vdrHost = "localhost";
    uint16_t vdrPort = 6419;
    // Folder of the simulated engine's state file (VelkEngineStateDir() unless set).
    std::string stateDir;
};

// Reads "pvrEngine", "vdrHost", "vdrPort" from HKLM\Software\velkforPC\Install; missing or
// unreadable values keep their defaults (an unusable port too).
EngineSettings ReadEngineSettings();

// One running engine: makes the objects of the class ids it serves. Every object it makes must
// keep this server alive (hold the shared_ptr the maker returned, e.g. via
// enable_shared_from_this), so that the factory finds the same server while objects live.
class EngineServer {
public:
    virtual ~EngineServer() = default;
    // out receives the interface iid of a new object of class clsid (one reference), or null.
    // REGDB_E_CLASSNOTREG for a class the engine does not serve, E_NOINTERFACE for an iid the
    // class lacks; the engine may refuse with any failure (not reachable, not started).
    virtual HRESULT CreateObject(const Guid& clsid, uint32_t context, const Guid& iid,
                                 void** out) = 0;
};

// Makes a server for the settings; may return null when it cannot start (creation then gives
// CO_E_SERVER_EXEC_FAILURE). Called without any lock held by the factory.
using EngineMaker = std::function<std::shared_ptr<EngineServer>(const EngineSettings&)>;

// The built-in engines. Each engine folder defines its maker:
//   engine/sim: CreateSimEngineServer
//   engine/vdr: CreateVdrEngineServer (the factory links it in when engine/vdr/VdrEngine.h exists)
std::shared_ptr<EngineServer> CreateSimEngineServer(const EngineSettings& settings);
std::shared_ptr<EngineServer> CreateVdrEngineServer(const EngineSettings& settings);

// Adds or replaces an engine by name (tests, further engines). A registered name is chosen by
// "pvrEngine" like the built-in ones; an empty maker removes the registration.
void RegisterEngine(const std::string& name, EngineMaker maker);

// Creates an object. outer must be null (no aggregation: CLASS_E_NOAGGREGATION); context must
// have at least one bit (E_INVALIDARG); an unknown "pvrEngine" gives REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(const Guid& clsid, Unknown* outer, uint32_t context, const Guid& iid,
                         void** out);

// Typed form.
template <class T>
HRESULT CreateInstance(const Guid& clsid, uint32_t context, ComPtr<T>* out) {
    return CoCreateInstance(clsid, nullptr, context, T::kIID, out->PutVoid());
}

// Entering and leaving a thread's apartment: engines need nothing, kept for the worker's shape.
inline HRESULT CoInitialize(void*) { return S_OK; }
inline void CoUninitialize() {}

}  // namespace engine
