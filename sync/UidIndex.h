#pragma once
// Internal to the store writer: uid -> one entry of a long list, as a flat table of (hash,
// entry number) pairs. The keys are the entries' own uids (asked for through `uidOf`), so the
// table holds no copies and a look-up touches one or two slots: with a hundred thousand jobs
// a table of nodes cost more than the merge's comparisons.
//
// Threads: none of its own; one owner at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class GuidexUidIndex {
public:
    static constexpr size_t npos = SIZE_MAX;

    static uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

    size_t size() const { return used_; }
    void clear() {
        slots_.clear();
        used_ = 0;
        filled_ = 0;
    }
    // Room for `entries` keys without the table being rebuilt.
    void reserve(size_t entries) {
        if (entries * 2 > slots_.size()) rebuild(entries * 2);
    }

    // The entry of `key`, or npos.
    template <class UidOf>
    size_t find(std::string_view key, uint64_t hash, UidOf&& uidOf) const {
        if (slots_.empty()) return npos;
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& s = slots_[at];
            if (s.entry == kEmpty) return npos;
            if (s.entry != kGone && s.hash == hash && uidOf(s.entry) == key) return s.entry;
        }
    }
    // Adds `key` -> `entry`; false, with nothing changed, when the key is there already.
    template <class UidOf>
    bool insert(std::string_view key, uint64_t hash, size_t entry, UidOf&& uidOf) {
        if ((filled_ + 1) * 2 > slots_.size()) rebuild(slots_.size() < 16 ? 16 : (used_ + 1) * 4);
        size_t free = npos;
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& s = slots_[at];
            if (s.entry == kEmpty) {
                if (free == npos) {
                    free = at;
                    ++filled_;
                }
                break;
            }
            if (s.entry == kGone) {
                if (free == npos) free = at;
                continue;
            }
            if (s.hash == hash && uidOf(s.entry) == key) return false;
        }
        slots_[free] = Slot{hash, entry};
        ++used_;
        return true;
    }
    // Points `key` at another entry, or (with npos) takes it out; false when it is not there.
    template <class UidOf>
    bool reassign(std::string_view key, uint64_t hash, size_t entry, UidOf&& uidOf) {
        if (slots_.empty()) return false;
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& s = slots_[at];
            if (s.entry == kEmpty) return false;
            if (s.entry != kGone && s.hash == hash && uidOf(s.entry) == key) {
                if (entry == npos) {
                    s.entry = kGone;
                    --used_;
                } else {
                    s.entry = entry;
                }
                return true;
            }
        }
    }

private:
    static constexpr size_t kEmpty = SIZE_MAX;
    static constexpr size_t kGone = SIZE_MAX - 1;
    struct Slot {
        uint64_t hash = 0;
        size_t entry = kEmpty;
    };

    size_t mask() const { return slots_.size() - 1; }
    // A table of at least `atLeast` slots (a power of two) holding the keys there are.
    void rebuild(size_t atLeast) {
        size_t n = 16;
        while (n < atLeast) n *= 2;
        std::vector<Slot> old(n);
        old.swap(slots_);
        filled_ = 0;
        for (const Slot& s : old) {
            if (s.entry == kEmpty || s.entry == kGone) continue;
            size_t at = s.hash & mask();
            while (slots_[at].entry != kEmpty) at = (at + 1) & mask();
            slots_[at] = s;
            ++filled_;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;    // keys held
    size_t filled_ = 0;  // slots not empty: keys and the places of keys taken out
};
