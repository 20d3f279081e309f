#pragma once
// The bytes of an item's digest (see ItemDigests in engine/Interfaces.h): fixed-width numbers,
// then each text after its length, so that two digests are equal exactly when every value is.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace engine {

inline void WriteItemDigest(std::string* out, std::initializer_list<int64_t> numbers,
                            std::initializer_list<const std::string*> texts) {
    size_t size = numbers.size() * sizeof(int64_t);
    for (const std::string* t : texts) size += sizeof(uint64_t) + t->size();
    out->resize(size);
    char* p = out->data();
    for (int64_t n : numbers) {
        std::memcpy(p, &n, sizeof n);
        p += sizeof n;
    }
    for (const std::string* t : texts) {
        const uint64_t length = t->size();
        std::memcpy(p, &length, sizeof length);
        std::memcpy(p + sizeof length, t->data(), t->size());
        p += sizeof length + t->size();
    }
}

}  // namespace engine
