#pragma once
// The registry key wrapper every module uses. Owns its handle; none of its operations logs.
// One object is used by one thread at a time.
//
// String rule (every string read of the system): a REG_SZ / REG_EXPAND_SZ value yields its size
// less the terminator, REG_BINARY its size, other types nothing. A value longer than the
// caller's buffer yields nothing (0 / empty): a cut text, a secret above all, is never returned.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Registry.h"

class QRTRegKey {
public:
    static constexpr uint32_t kBufferLength = 260;

    explicit QRTRegKey(HKEY key = nullptr);
    ~QRTRegKey();
    QRTRegKey(const QRTRegKey&) = delete;
    QRTRegKey& operator=(const QRTRegKey&) = delete;

    // Read-only (KEY_READ) or query+set access; true when opened. Closes a key held before.
    bool open(HKEY parent, const std::string& subKey, bool writable = false);
    bool open(const QRTRegKey& parent, const std::string& subKey, bool writable = false);
    // Creates or opens (query+set access); the key stays open either way, but the result is
    // true only when the key was newly created.
    bool create(HKEY parent, const std::string& subKey);
    bool create(const QRTRegKey& parent, const std::string& subKey);
    // As create, and a key made now holds these values at once (one write of the hive); an
    // existing key keeps its own.
    bool createWithValues(HKEY parent, const std::string& subKey, const std::vector<VelkRegValue>& values);
    // REG_DWORD value for createWithValues.
    static VelkRegValue dwordValue(const std::string& name, uint32_t value);
    bool isOpen() const { return key_ != nullptr; }
    HKEY getHandle() const { return key_; }
    // Clears the handle whatever the outcome; true on success.
    bool close();

    bool setValue(const std::string& name, const std::string& text);          // REG_SZ + terminator
    bool setValue(const std::string& name, uint32_t value);                   // REG_DWORD
    bool setValue(const std::string& name, const void* data, uint32_t size);  // REG_BINARY
    bool setValue(const std::string& name, uint32_t type, const void* data, uint32_t size);

    // The value's size when read or when it did not fit (then the buffer is not valid);
    // 0 when missing or on any other error.
    unsigned queryValue(const std::string& name, uint32_t* type, void* buffer, uint32_t size);
    // Text length by the string rule; buffer gets the text and a terminator when there is room.
    // 0 (buffer emptied) when the value does not fit into size bytes.
    unsigned queryValue(const std::string& name, char* buffer, uint32_t size);
    // The value when it is REG_DWORD of 4 bytes, else the fallback.
    uint32_t queryValue(const std::string& name, uint32_t fallback);
    // REG_DWORD/REG_BINARY of 4 bytes, or REG_SZ holding a whole number (base 0: 10, 0x.., 0..);
    // else the fallback.
    uint32_t queryDWORD(const std::string& name, uint32_t fallback);
    // The string rule into a buffer of bufferSize bytes; empty when missing or too long.
    // tooLong (if given) tells the last case apart.
    std::string queryString(const std::string& name, uint32_t bufferSize = 1024,
                            bool* tooLong = nullptr);

    bool deleteValue(const std::string& name);

    bool queryInfo();
    uint32_t queryInfoNumKeys() const { return infoValid_ ? subKeys_ : 0; }
    uint32_t numSubKeys() const { return subKeys_; }
    uint32_t maxSubKeyLen() const { return maxSubKeyLen_; }
    uint32_t maxClassLen() const { return maxClassLen_; }
    uint32_t numValues() const { return values_; }
    uint32_t maxValueNameLen() const { return maxValueNameLen_; }
    uint32_t maxValueLen() const { return maxValueLen_; }
    uint32_t securityDescriptorLen() const { return securityLen_; }
    int64_t lastWriteTime() const { return lastWrite_; }
    const std::string& className() const { return className_; }

    // Appends the names of sub-keys 0 .. count-1; stops at the first error but a too-long name.
    void enumerateKey(long count, std::vector<std::string>& names);
    // Appends value names from index 0 upwards; stops at the first error of any kind.
    void enumerateValues(std::vector<std::string>& names);

private:
    HKEY key_ = nullptr;
    std::string className_;
    uint32_t classLen_ = kBufferLength;
    uint32_t keyNameLen_ = kBufferLength;
    uint32_t valueNameLen_ = kBufferLength;
    uint32_t subKeys_ = 0, maxSubKeyLen_ = 0, maxClassLen_ = 0, values_ = 0;
    uint32_t maxValueNameLen_ = 0, maxValueLen_ = 0, securityLen_ = 0;
    int64_t lastWrite_ = 0;
    bool infoValid_ = false;
};
