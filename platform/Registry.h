#pragma once
// Settings store: one text hive file per root key (machine and user), read whole when a key
// is opened, written by lock + re-read + temporary file + fsync + rename so that concurrent
// writers lose nothing and a crash leaves the old or the new file.
//
// Threads: every function may be called from any thread; handles live in a table behind a
// mutex, so one handle may even be shared, though callers normally keep a key to one thread.
// Key and value names compare case-insensitively; key paths use '\' between names.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An open key, or one of the two roots below. Null is "no key".
using HKEY = struct VelkRegKeyHandle*;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Value types, numbered as stored in the hive files.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Access rights asked for when opening.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Result codes (0 is success).
using RegStatus = long;
constexpr RegStatus ERROR_SUCCESS = 0;
constexpr RegStatus ERROR_FILE_NOT_FOUND = 2;      // key or value missing
constexpr RegStatus ERROR_ACCESS_DENIED = 5;       // write on a read-only handle or hive
constexpr RegStatus ERROR_INVALID_HANDLE = 6;
constexpr RegStatus ERROR_INVALID_PARAMETER = 87;  // bad name, type or size
constexpr RegStatus ERROR_MORE_DATA = 234;         // buffer too small; *size holds the need
constexpr RegStatus ERROR_NO_MORE_ITEMS = 259;
constexpr RegStatus ERROR_CANTWRITE = 1013;        // hive file could not be written
constexpr RegStatus ERROR_KEY_DELETED = 1018;      // key vanished while open

constexpr uint32_t VELK_REG_MAX_NAME = 255;  // longest key or value name

// Opens an existing key below parent (a root or an open key). An empty subKey opens parent again.
RegStatus VelkRegOpenKey(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result);
// Creates the key and any missing parents, or opens it. *created (if given) tells which.
RegStatus VelkRegCreateKey(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result,
                           bool* created = nullptr);
// One value to be written (types 1-4, REG_DWORD of exactly 4 bytes).
struct VelkRegValue {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};
// As VelkRegCreateKey, but a key made now gets these values in the same write of the hive;
// a key that exists (also one another writer made meanwhile) keeps its values.
RegStatus VelkRegCreateKeyWithValues(HKEY parent, const std::string& subKey,
                                     const std::vector<VelkRegValue>& values, uint32_t access,
                                     HKEY* result, bool* created = nullptr);
RegStatus VelkRegCloseKey(HKEY key);

// Reads a value. data may be null to ask for type and size only. *size is the buffer size on
// entry and the value's size on return; ERROR_MORE_DATA when it did not fit (buffer untouched).
RegStatus VelkRegQueryValue(HKEY key, const std::string& name, uint32_t* type, void* data,
                            uint32_t* size);
// Whole value, no buffer limit.
RegStatus VelkRegGetValue(HKEY key, const std::string& name, uint32_t* type,
                          std::vector<uint8_t>* data);
// Writes a value (types 1-4; REG_DWORD needs exactly 4 bytes). The empty name is the default value.
RegStatus VelkRegSetValue(HKEY key, const std::string& name, uint32_t type, const void* data,
                          uint32_t size);
RegStatus VelkRegDeleteValue(HKEY key, const std::string& name);
// Deletes the key below parent with all its sub-keys and values.
RegStatus VelkRegDeleteTree(HKEY parent, const std::string& subKey);

// Enumeration in name order. nameLen: buffer size on entry (with room for the terminator),
// name length on return; ERROR_MORE_DATA when the name did not fit. lastWrite (unix seconds)
// may be null.
RegStatus VelkRegEnumKey(HKEY key, uint32_t index, char* name, uint32_t* nameLen,
                         int64_t* lastWrite = nullptr);
RegStatus VelkRegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameLen,
                           uint32_t* type = nullptr, uint32_t* dataSize = nullptr);
// Convenience forms without buffers.
RegStatus VelkRegListSubKeys(HKEY key, std::vector<std::string>* names);
RegStatus VelkRegListValues(HKEY key, std::vector<std::string>* names);

struct VelkRegKeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLen = 0;
    uint32_t maxClassLen = 0;
    uint32_t values = 0;
    uint32_t maxValueNameLen = 0;
    uint32_t maxValueLen = 0;
    uint32_t securityDescriptorLen = 0;
    int64_t lastWrite = 0;  // unix seconds of the hive file's last change
};
RegStatus VelkRegQueryInfoKey(HKEY key, VelkRegKeyInfo* info);

// True when this process may write the machine hive (what "administrator rights" means here).
bool RegistryCanWriteMachineHive();

// Removes the temporary files killed writers left beside the hives this process may write,
// under each hive's write lock (skipped while another writer holds it). Returns how many.
int VelkRegRemoveStaleTempFiles();

// Splits "HKLM\Software\x" (also HKEY_LOCAL_MACHINE, HKCU, HKEY_CURRENT_USER) into root and
// sub-key path; false for an unknown root or an empty name between separators.
bool VelkRegParseKeyPath(const std::string& full, HKEY* root, std::string* subKey);

// Hive file of a root, as the Paths functions place it.
std::string VelkRegHiveFile(HKEY root);

// Bad hive lines are reported here (message holds file and line number). Default: syslog.
// The log module installs its own reporter; pass an empty function to restore the default.
void VelkRegSetProblemReporter(std::function<void(const std::string& message)> reporter);

// Test seam: called after the temporary file is written and synced, before the rename.
void VelkRegSetBeforeRenameHook(std::function<void(const std::string& tempPath)> hook);

// Test seam: behave as if this process could not write the hive (a user without the rights).
void VelkRegSimulateReadOnly(HKEY root, bool readOnly);
