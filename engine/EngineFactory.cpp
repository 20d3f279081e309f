#include "engine/EngineFactory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <strings.h>
#include <map>
#include <mutex>
#include <vector>

#include "platform/InstallSettings.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#if __has_include("engine/vdr/VdrEngine.h")
#include "engine/vdr/VdrEngine.h"
#define VELK_HAVE_VDR_ENGINE 1
#endif

namespace engine {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, EngineMaker> makers;
    // One live server per engine and settings, kept only while its objects keep it alive.
    std::map<std::string, std::weak_ptr<EngineServer>> servers;
};

// Built once on first use, which the language makes thread-safe, and never deleted, so it stays
// usable during static destruction.
Registry& TheRegistry() {
    static Registry* r = [] {
        auto* reg = new Registry;
        reg->makers["sim"] = CreateSimEngineServer;
#ifdef VELK_HAVE_VDR_ENGINE
        reg->makers["vdr"] = CreateVdrEngineServer;
#endif
        return reg;
    }();
    return *r;
}

// The settings as last read, with the machine hive they came from. Every object the worker
// makes (a reservation for each set) asks which engine serves it; while the hive is the same
// file unchanged (the signature the registry's own cache goes by), it reads the same.
struct SettingsCache {
    std::mutex mutex;
    bool valid = false;
    std::string file;
    struct stat sig {};
    EngineSettings settings;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

EngineSettings CurrentSettings() {
    static SettingsCache* cache = new SettingsCache;
    const std::string file = VelkRegHiveFile(HKEY_LOCAL_MACHINE);
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0) return ReadEngineSettings();
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        if (cache->valid && cache->file == file && SameFile(cache->sig, now)) return cache->settings;
    }
    EngineSettings read = ReadEngineSettings();
    struct stat after {};
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Kept only when the hive did not change while it was read.
    cache->valid = ::stat(file.c_str(), &after) == 0 && SameFile(now, after);
    cache->file = file;
    cache->sig = now;
    cache->settings = read;
    return read;
}

std::string ServerKey(const EngineSettings& s) {
    std::string key = s.engine + "|" + s.stateDir;
    // Host and port separate servers for "vdr" only; a changed vdrHost leaves a running "sim"
    // server shared.
    if (s.engine == "vdr") key += "|" + s.vdrHost + ":" + std::to_string(s.vdrPort);
    return key;
}

}  // namespace

EngineSettings ReadEngineSettings() {
    EngineSettings s;
    s.stateDir = VelkEngineStateDir();
    // Typed and checked in one place (a refused port gives the default).
    s.engine = VelkReadInstallSetting("pvrEngine");
    s.vdrHost = VelkReadInstallSetting("vdrHost");
    s.vdrPort = static_cast<uint16_t>(std::strtol(VelkReadInstallSetting("vdrPort").c_str(), nullptr, 10));
    return s;
}

void RegisterEngine(const std::string& name, EngineMaker maker) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (maker)
        r.makers[name] = std::move(maker);
    else
        r.makers.erase(name);
    for (auto it = r.servers.begin(); it != r.servers.end();) {
        // Including the bar in the comparison keeps "sim" from matching a key such as "sim2|...".
        // Objects already made stay with their old server.
        if (it->first.compare(0, name.size() + 1, name + "|") == 0)
            it = r.servers.erase(it);
        else
            ++it;
    }
}

HRESULT CoCreateInstance(const Guid& clsid, Unknown* outer, uint32_t context, const Guid& iid,
                         void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_ALL_SERVERS) == 0) return E_INVALIDARG;

    EngineSettings settings = CurrentSettings();
    const std::string key = ServerKey(settings);
    Registry& r = TheRegistry();
    std::shared_ptr<EngineServer> server;
    EngineMaker maker;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.servers.find(key);
        if (found != r.servers.end()) server = found->second.lock();
        if (!server) {
            auto m = r.makers.find(settings.engine);
            // "VDR" for "vdr": the name an administrator meant.
            if (m == r.makers.end())
                for (auto i = r.makers.begin(); i != r.makers.end(); ++i)
                    if (strcasecmp(i->first.c_str(), settings.engine.c_str()) == 0) m = i;
            // The sync library's reader of the setting says what is wrong with it.
            if (m == r.makers.end()) return REGDB_E_CLASSNOTREG;
            maker = m->second;
        }
    }
    if (!server) {
        // The maker may take time (a connection); two threads racing here keep the first.
        std::shared_ptr<EngineServer> made = maker(settings);
        if (!made) return CO_E_SERVER_EXEC_FAILURE;
        std::lock_guard<std::mutex> lock(r.mutex);
        auto& slot = r.servers[key];
        server = slot.lock();
        if (!server) {
            slot = made;
            server = made;
        }
    }
    return server->CreateObject(clsid, context, iid, out);
}

}  // namespace engine
