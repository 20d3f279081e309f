/*
 * Wraps one registry key handle over the platform's VelkReg calls, turning their status codes into
 * bools, sizes, fallbacks or empty strings. Opening or creating first closes the handle held
 * before and stores the new one only on success, so a failed attempt leaves the object closed.
 * Reads, writes and enumeration then work on that handle and give up early when there is none. The
 * counts from queryInfo stay in the object as a snapshot that later writes do not update.
 */
#include "sync/QRTRegKey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Names no right to enumerate sub-keys, which KEY_READ carries.
constexpr uint32_t kWritableAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;
}

// Takes over the handle: the destructor closes it, so the caller must not.
QRTRegKey::QRTRegKey(HKEY key) : key_(key) {}

QRTRegKey::~QRTRegKey() { close(); }

bool QRTRegKey::open(HKEY parent, const std::string& subKey, bool writable) {
    close();
    HKEY k = nullptr;
    if (VelkRegOpenKey(parent, subKey, writable ? kWritableAccess : KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    key_ = k;
    return true;
}

bool QRTRegKey::open(const QRTRegKey& parent, const std::string& subKey, bool writable) {
    // The other overload closes this object's key before using the parent handle, so a key given
    // as its own parent would be closed by then. Refusing here leaves it open.
    if (&parent == this) return false;
    return open(parent.key_, subKey, writable);
}

bool QRTRegKey::create(HKEY parent, const std::string& subKey) {
    close();
    HKEY k = nullptr;
    bool created = false;
    if (VelkRegCreateKey(parent, subKey, kWritableAccess, &k, &created) != ERROR_SUCCESS) return false;
    key_ = k;
    // False covers both a failure and a key that existed already; isOpen() tells them apart.
    return created;
}

bool QRTRegKey::createWithValues(HKEY parent, const std::string& subKey, const std::vector<VelkRegValue>& values) {
    close();
    HKEY k = nullptr;
    bool created = false;
    if (VelkRegCreateKeyWithValues(parent, subKey, values, kWritableAccess, &k, &created) != ERROR_SUCCESS)
        return false;
    key_ = k;
    return created;
}

VelkRegValue QRTRegKey::dwordValue(const std::string& name, uint32_t value) {
    // Lowest byte first, the order queryValue and queryDWORD put together again: 0x12345678
    // becomes 78 56 34 12.
    return VelkRegValue{name, REG_DWORD,
                        {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

bool QRTRegKey::create(const QRTRegKey& parent, const std::string& subKey) {
    if (&parent == this) return false;
    return create(parent.key_, subKey);
}

bool QRTRegKey::close() {
    if (!key_) return false;
    HKEY k = key_;
    // Cleared before the close call, so a failing close is not tried again by the destructor.
    key_ = nullptr;
    // From here queryInfoNumKeys gives 0, while the plain getters such as numSubKeys keep their
    // old numbers.
    infoValid_ = false;
    return VelkRegCloseKey(k) == ERROR_SUCCESS;
}

bool QRTRegKey::setValue(const std::string& name, const std::string& text) {
    // The size counts the terminator, which queryString takes off again: "abc" is stored as 4
    // bytes and read back as 3.
    return setValue(name, REG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

bool QRTRegKey::setValue(const std::string& name, uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return setValue(name, REG_DWORD, b, 4);
}

bool QRTRegKey::setValue(const std::string& name, const void* data, uint32_t size) {
    return setValue(name, REG_BINARY, data, size);
}

bool QRTRegKey::setValue(const std::string& name, uint32_t type, const void* data, uint32_t size) {
    return key_ && VelkRegSetValue(key_, name, type, data, size) == ERROR_SUCCESS;
}

unsigned QRTRegKey::queryValue(const std::string& name, uint32_t* type, void* buffer, uint32_t size) {
    if (!key_) return 0;
    uint32_t t = REG_NONE;
    uint32_t s = size;
    RegStatus r = VelkRegQueryValue(key_, name, &t, buffer, &s);
    // Set even when the read failed, but left untouched when no key is open.
    if (type) *type = t;
    if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) return s;
    return 0;
}

unsigned QRTRegKey::queryValue(const std::string& name, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    bool tooLong = false;
    std::string text = queryString(name, size, &tooLong);
    // Room for a terminator after the text is kept when the value itself had one.
    size_t n = text.size() < size ? text.size() : size;
    std::memcpy(buffer, text.data(), n);
    if (n < size) buffer[n] = '\0';
    return static_cast<unsigned>(n);
}

std::string QRTRegKey::queryString(const std::string& name, uint32_t bufferSize, bool* tooLong) {
    if (tooLong) *tooLong = false;
    if (!key_) return std::string();
    std::vector<uint8_t> data;
    uint32_t type = REG_NONE;
    if (VelkRegGetValue(key_, name, &type, &data) != ERROR_SUCCESS) return std::string();
    // Compares the stored size, terminator included: "abc" fits a bufferSize of 4, "abcd" needs 5.
    if (data.size() > bufferSize) {
        // A value that does not fit yields nothing rather than its first bufferSize bytes.
        if (tooLong) *tooLong = true;
        return std::string();
    }
    size_t len = 0;
    // An empty value is tested first because 0 - 1 would wrap to a huge length.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        len = data.empty() ? 0 : data.size() - 1;
    else if (type == REG_BINARY)
        len = data.size();
    return std::string(reinterpret_cast<const char*>(data.data()), len);
}

uint32_t QRTRegKey::queryValue(const std::string& name, uint32_t fallback) {
    uint32_t type = REG_NONE;
    unsigned char b[4];
    if (!key_) return fallback;
    uint32_t s = sizeof b;
    if (VelkRegQueryValue(key_, name, &type, b, &s) != ERROR_SUCCESS || type != REG_DWORD || s != 4)
        return fallback;
    // The top byte is widened to unsigned before the shift, as 0x80 and above would otherwise run
    // into the sign bit of int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t QRTRegKey::queryDWORD(const std::string& name, uint32_t fallback) {
    unsigned char buf[64];
    uint32_t type = REG_NONE;
    uint32_t size = sizeof buf;
    if (!key_ || VelkRegQueryValue(key_, name, &type, buf, &size) != ERROR_SUCCESS) return fallback;
    if ((type == REG_DWORD || type == REG_BINARY) && size == 4)
        return buf[0] | (buf[1] << 8) | (buf[2] << 16) | (static_cast<uint32_t>(buf[3]) << 24);
    if (type == REG_SZ) {
        // The text must end at its terminator: nothing after the number, nothing unterminated.
        const char* text = reinterpret_cast<const char*>(buf);
        // strtoul stops only at a character that is no digit, so without a terminator inside the
        // bytes read it could run past them.
        const void* nul = std::memchr(buf, 0, size);
        if (!nul) return fallback;
        errno = 0;
        char* end = nullptr;
        unsigned long v = std::strtoul(text, &end, 0);
        if (end == text || *end != '\0') return fallback;
        // As a 32-bit strtoul: an overflow gives the largest value, also for a negated number
        // whose magnitude does not fit into 32 bits.
        const bool negated = std::strchr(text, '-') != nullptr;
        // Where unsigned long has 64 bits, "-1" arrives as 2^64 - 1; its magnitude 0 - v is 1, so
        // it passes and is cut to 0xFFFFFFFF. "4294967296" is too large and gives the same value
        // through the limit.
        if (errno == ERANGE || (negated ? (0ul - v) > 0xFFFFFFFFul : v > 0xFFFFFFFFul)) return 0xFFFFFFFFu;
        return static_cast<uint32_t>(v);
    }
    return fallback;
}

bool QRTRegKey::deleteValue(const std::string& name) {
    return key_ && VelkRegDeleteValue(key_, name) == ERROR_SUCCESS;
}

bool QRTRegKey::queryInfo() {
    // Reset first, so a failed query counts as no info although the fields still hold the previous
    // numbers.
    infoValid_ = false;
    if (!key_) return false;
    VelkRegKeyInfo info;
    if (VelkRegQueryInfoKey(key_, &info) != ERROR_SUCCESS) return false;
    className_.clear();
    classLen_ = 0;
    subKeys_ = info.subKeys;
    maxSubKeyLen_ = info.maxSubKeyLen;
    maxClassLen_ = info.maxClassLen;
    values_ = info.values;
    maxValueNameLen_ = info.maxValueNameLen;
    maxValueLen_ = info.maxValueLen;
    securityLen_ = info.securityDescriptorLen;
    lastWrite_ = info.lastWrite;
    infoValid_ = true;
    return true;
}

void QRTRegKey::enumerateKey(long count, std::vector<std::string>& names) {
    if (!key_) return;
    char name[kBufferLength];
    for (long i = 0; i < count; ++i) {
        // The call takes the buffer's capacity here and overwrites it with the name's length, so
        // it must be set anew each round; otherwise a short name would shrink the room for the
        // next.
        keyNameLen_ = kBufferLength;
        // Writes into the same lastWrite_ that queryInfo fills, so read lastWriteTime() before
        // enumerating if the key's own time is wanted.
        RegStatus r = VelkRegEnumKey(key_, static_cast<uint32_t>(i), name, &keyNameLen_, &lastWrite_);
        if (r == ERROR_MORE_DATA) continue;  // a name too long for the buffer is left out
        if (r != ERROR_SUCCESS) break;
        names.emplace_back(name, keyNameLen_);
    }
}

void QRTRegKey::enumerateValues(std::vector<std::string>& names) {
    if (!key_) return;
    char name[kBufferLength];
    for (uint32_t i = 0;; ++i) {
        // In and out like keyNameLen_ above, hence the reset per round.
        valueNameLen_ = kBufferLength;
        if (VelkRegEnumValue(key_, i, name, &valueNameLen_) != ERROR_SUCCESS) break;
        names.emplace_back(name, valueNameLen_);
    }
}
