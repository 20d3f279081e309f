/*
 * Replaces the recording engine in tests with objects that answer from plain data: an item is a
 * map from property number to value. Channels hands out a new List for each request, Reservation
 * keeps what is put into it in order, and Server creates code converters that answer from the one
 * object behind Answers(). UseFakeEngine registers that server and then writes the setting that
 * selects it, so both steps must succeed before a test relies on the converter's answers. The
 * answers outlive a single test and have to be reset by whoever changes them.
 */
#pragma once
// A scripted engine for the converter and factory suites: lists of items with the properties a
// test gives, a reservation that records what was put, a code converter with a fixed answer.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineFactory.h"
#include "engine/Interfaces.h"
#include "platform/Registry.h"

namespace fake {

using Properties = std::map<int32_t, engine::Variant>;

class List final : public engine::EngineObject<engine::ItemList> {
public:
    explicit List(std::vector<Properties> items) : items_(std::move(items)) {}
    engine::HRESULT GetCount(int32_t* n) override {
        *n = int32_t(items_.size());
        return engine::S_OK;
    }
    engine::HRESULT CloseList() override { return engine::S_OK; }
    engine::HRESULT GetItemProperty(int32_t i, int32_t p, engine::Variant* v) override {
        // The two refusals differ: in a list of four items index 4 is a bad index, while a
        // property absent from item 3 is an invalid argument. Neither writes to the variant.
        if (i < 0 || i >= int32_t(items_.size())) return engine::DISP_E_BADINDEX;
        auto it = items_[i].find(p);
        if (it == items_[i].end()) return engine::E_INVALIDARG;
        *v = it->second;
        return engine::S_OK;
    }

private:
    std::vector<Properties> items_;
};

class Channels final : public engine::EngineObject<engine::ChannelSource> {
public:
    explicit Channels(std::vector<Properties> items) : items_(std::move(items)) {}
    engine::HRESULT Open() override { return engine::S_OK; }
    engine::HRESULT Close() override { return engine::S_OK; }
    engine::HRESULT GetChannels(int32_t, const engine::Guid& iid, void** out) override {
        // Counted before the list is made, so tests can tell how often the channels were asked
        // for.
        ++lists;
        auto* l = new List(items_);
        // The caller gets a reference of its own here; the Release after it gives up the one from
        // new, so the list then lives by the caller's reference alone.
        engine::HRESULT hr = l->QueryInterface(iid, out);
        l->Release();
        return hr;
    }
    int lists = 0;

private:
    std::vector<Properties> items_;
};

class Reservation final : public engine::EngineObject<engine::Reservation> {
public:
    engine::HRESULT GetProperty(int32_t p, engine::Variant* v) override {
        // The loop runs to the end, so the last put wins: after 1 and then 2 for one property this
        // gives 2, whereas Find gives 1. A property that was not put leaves the variant as it was,
        // still with S_OK.
        for (auto& put : puts)
            if (put.first == p) *v = put.second;
        return engine::S_OK;
    }
    engine::HRESULT PutProperty(int32_t p, const engine::Variant& v) override {
        puts.emplace_back(p, v);
        return engine::S_OK;
    }
    const engine::Variant* Find(int32_t p) const {
        // The pointer leads into the vector, so a later put may invalidate it.
        for (auto& put : puts)
            if (put.first == p) return &put.second;
        return nullptr;
    }
    std::vector<std::pair<int32_t, engine::Variant>> puts;
};

// Shared answers of the fake engine's code converter.
struct CodeAnswers {
    int32_t valueToCode = 0;       // the code ValueToCode gives
    engine::HRESULT toCodeResult = 0;
    bool codeToValueFails = false;
};

inline CodeAnswers& Answers() {
    // One object for the whole test program, since the function is inline.
    static CodeAnswers a;
    return a;
}

class Codes final : public engine::EngineObject<engine::CodeConverter> {
public:
    engine::HRESULT CodeToValue(int32_t code, engine::Variant* v) override {
        if (Answers().codeToValueFails) return engine::E_FAIL;
        *v = engine::Variant::String("code-" + std::to_string(code));
        return engine::S_OK;
    }
    engine::HRESULT ValueToCode(const engine::Variant&, int32_t* code) override {
        *code = Answers().valueToCode;
        return Answers().toCodeResult;
    }
};

class Server final : public engine::EngineServer {
public:
    engine::HRESULT CreateObject(const engine::Guid& clsid, uint32_t, const engine::Guid& iid,
                                 void** out) override {
        if (clsid != engine::CLSID_CodeConverter) return engine::REGDB_E_CLASSNOTREG;
        auto* c = new Codes;
        engine::HRESULT hr = c->QueryInterface(iid, out);
        c->Release();
        return hr;
    }
};

// Writes one installation setting (HKLM\Software\velkforPC\Install) of the current root.
inline bool SetInstallSetting(const std::string& name, const std::string& value) {
    HKEY key = nullptr;
    if (VelkRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\velkforPC\\Install", KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return false;
    // The size counts the closing NUL, as the registry expects for REG_SZ.
    RegStatus rc = VelkRegSetValue(key, name, REG_SZ, value.c_str(), uint32_t(value.size() + 1));
    VelkRegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Makes "pvrEngine" = "fake" choose the fake server.
inline bool UseFakeEngine() {
    engine::RegisterEngine("fake", [](const engine::EngineSettings&) {
        return std::make_shared<Server>();
    });
    return SetInstallSetting("pvrEngine", "fake");
}

// Property 158 is derived from the id: 2300000 gives 2300. The name must not be null.
inline Properties Channel(int32_t id, int32_t flags, const char* name) {
    return {{11147, engine::Variant::Int(id)},
            {11149, engine::Variant::Int(flags)},
            {234, engine::Variant::String(name)},
            {11166, engine::Variant::String(std::string(name) + " detail")},
            {158, engine::Variant::Int(id / 1000)},
            {11150, engine::Variant::String("opaque")}};
}

}  // namespace fake
