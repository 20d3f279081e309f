#pragma once
// The root of every engine interface, with COM's three slots: QueryInterface, AddRef and
// Release. Objects count their references and free themselves at zero; ComPtr holds one.
#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/Guid.h"
#include "engine/Result.h"

namespace engine {

class Unknown {
public:
    static constexpr Guid kIID = Guid::Parse("00000000-0000-0000-C000-000000000046");

    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

// Owns one reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes an extra reference on p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Adopts a reference the caller already owns (what a creating call handed out).
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Out parameter for a creating call: releases what is held, then hands out the slot.
    void** PutVoid() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    T** Put() {
        Reset();
        return &p_;
    }

    // QueryInterface for another interface.
    template <class U>
    HRESULT As(ComPtr<U>* out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(U::kIID, out->PutVoid());
    }

private:
    T* p_ = nullptr;
};

// Reference counting and QueryInterface for an object that implements the interfaces listed
// (each derived from Unknown). The count starts at 1: the creator owns the first reference.
template <class First, class... Rest>
class EngineObject : public First, public Rest... {
public:
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == Unknown::kIID) {
            *out = static_cast<First*>(this);
        } else if (!Find<First, Rest...>(iid, out)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    EngineObject() = default;
    ~EngineObject() override = default;

private:
    template <class I, class... More>
    bool Find(const Guid& iid, void** out) {
        if (iid == I::kIID) {
            *out = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0) return Find<More...>(iid, out);
        return false;
    }

    std::atomic<uint32_t> refs_{1};
};

}  // namespace engine
