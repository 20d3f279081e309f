/*
 * Keeps a small registry with two roots, each stored in one hive file, and offers it through
 * handles. A read takes g_mutex, turns the handle into a root and a key path, and looks the path
 * up in the cached hive, which is loaded again when the file has changed. A write lets go of
 * g_mutex first and goes through writeHive, which edits a freshly read copy under a process lock
 * and a file lock, renames the new file over the old one and then updates the cache. Calling
 * writeHive with g_mutex held would deadlock, as it takes that mutex itself.
 */
#include "platform/Registry.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/SysLog.h"

using velkreg::Hive;
using velkreg::Key;
using velkreg::Value;

namespace {

// Opening or creating a key with either of these rights requires a hive that can be written.
constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
// Group that may read the machine hive when it exists; otherwise the folder's group holds.
constexpr const char* kClientGroup = "velkforpc";

// The values also index g_cache and g_forceReadOnly.
enum Root { kMachine = 0, kUser = 1 };

// Holds a path and not a pointer into a hive, so a handle survives reloads of the file. While its
// key is deleted, lookups through it give ERROR_KEY_DELETED; once a key with that path is made
// again, the handle works again.
struct Handle {
    int root;
    std::string path;  // as first opened
    uint32_t access;
};

// What stat says about the hive file, used as its version. A write puts a new file in place, so
// inode or time normally differ even when the size is the same.
struct FileSig {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const FileSig& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The parsed hive of one root together with what it was parsed from. It is used again only while
// file name, signature and effective user are unchanged.
struct Cache {
    std::string file;
    FileSig sig;
    Hive hive;
    bool valid = false;
    bool unreadable = false;  // the file exists but this process may not read it
    uid_t euid = 0;           // what was readable depends on who read it
};

std::mutex g_mutex;  // handle table, caches, hooks
std::unordered_map<uintptr_t, Handle> g_handles;
uintptr_t g_nextHandle = 0x10;
Cache g_cache[2];
std::function<void(const std::string&)> g_reporter;
std::function<void(const std::string&)> g_beforeRename;
std::mutex g_writeMutex;  // one writer per process at a time; flock orders the processes

int64_t nowSeconds() { return static_cast<int64_t>(::time(nullptr)); }

std::string hiveFileOf(int root) { return root == kMachine ? VelkMachineHiveFile() : VelkUserHiveFile(); }
std::string hiveDirOf(int root) { return root == kMachine ? VelkMachineHiveDir() : VelkUserHiveDir(); }

FileSig statSig(const std::string& file) {
    FileSig s;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

std::vector<std::string> g_pending;  // problems found with g_mutex held, reported after it

void reportAll(const std::vector<std::string>& messages,
               const std::function<void(const std::string&)>& reporter) {
    for (const std::string& m : messages) {
        if (reporter)
            reporter(m);
        else
            VelkSysLog(LOG_WARNING, m);
    }
}

// g_mutex for one call; problems found meanwhile are reported once it is released, since the
// reporter may log and logging may read settings.
class Locked {
public:
    Locked() : lock_(g_mutex) {}
    ~Locked() {
        // Only current fills g_pending, and it runs under this lock, so the list is empty again
        // whenever g_mutex is free.
        if (g_pending.empty()) return;
        std::vector<std::string> pending;
        // List and reporter are taken over before the unlock, because another thread may change
        // both right after it.
        pending.swap(g_pending);
        auto reporter = g_reporter;
        lock_.unlock();
        reportAll(pending, reporter);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// What a hive holds before its file exists: the folders every reader looks up.
Hive seeded(int root) {
    Hive h;
    const int64_t now = nowSeconds();
    const char* shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // Text is stored with its closing zero, so "/tmp" becomes 5 bytes.
    auto text = [](const std::string& s) {
        std::vector<uint8_t> d(s.begin(), s.end());
        d.push_back(0);
        return d;
    };
    Key& sf = h.make(shell, now);
    if (root == kMachine)
        sf.values.push_back({"Common AppData", REG_SZ, text(VelkDefaultCommonAppData())});
    else
        sf.values.push_back({"AppData", REG_SZ, text(VelkDefaultUserAppData())});
    Key& envKey = h.make("Environment", now);
    envKey.values.push_back({"TEMP", REG_SZ, text(VelkDefaultTempDir())});
    return h;
}

Hive loadFile(const std::string& file, const std::string& content, std::vector<std::string>* problems) {
    return velkreg::parse(content, [&](int line, const std::string& what) {
        problems->push_back("Registry: " + file + ":" + std::to_string(line) + ": " + what);
    });
}

// Asks the nearest folder that exists, as writeHive makes the missing ones below it: with /etc
// present and /etc/velkforPC missing, /etc decides. The walk stops at a folder that is its own
// parent.
bool dirWritable(const std::string& dir) {
    std::string d = dir;
    for (;;) {
        struct stat st;
        if (::stat(d.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(d.c_str(), W_OK | X_OK) == 0;
        // Only a missing folder sends the walk upwards. After another error, such as no right to
        // look, the answer is no.
        if (errno != ENOENT) return false;
        std::string parent = VelkDirName(d);
        if (parent == d) return false;
        d = parent;
    }
}

std::atomic<bool> g_forceReadOnly[2] = {{false}, {false}};  // test seam

// The folder counts and not the hive file, because a write makes a new file there and renames it
// over the old one.
bool canWrite(int root) { return !g_forceReadOnly[root] && dirWritable(hiveDirOf(root)); }

// Writes the hive under the side lock. `change` edits a freshly read copy and returns the
// status; nothing is written unless it returns ERROR_SUCCESS and changed something.
RegStatus writeHive(int root, const std::function<RegStatus(Hive&, bool& changed)>& change);

// Refreshes the cached hive of root when its file changed; call with g_mutex held.
Hive& current(int root) {
    Cache& c = g_cache[root];
    std::string file = hiveFileOf(root);
    // Taken before the file is read. If the file is replaced in between, the older signature stays
    // with the newer content, and the next call simply loads again.
    FileSig sig = statSig(file);
    if (!c.valid || c.file != file || !(c.sig == sig) || c.euid != ::geteuid()) {
        c.euid = ::geteuid();
        std::string content;
        c.unreadable = false;
        if (sig.exists && VelkReadWholeFile(file, &content)) {
            c.hive = loadFile(file, content, &g_pending);
        } else if (sig.exists) {
            // A file that exists but cannot be read gives an empty hive and the flag, not the
            // seeded values, so that VelkRegOpenKey can answer ERROR_ACCESS_DENIED.
            c.hive = Hive();
            c.unreadable = true;
        } else {
            // Served from memory, so readers find the default folders even where no hive file can
            // be written.
            c.hive = seeded(root);
        }
        c.file = file;
        c.sig = sig;
        c.valid = true;
    }
    return c.hive;
}

// Call without g_mutex, because writeHive takes it. A failed write is not reported: current then
// serves the seeded values from memory.
void seedFileIfMissing(int root) {
    std::string file = hiveFileOf(root);
    if (statSig(file).exists) return;
    if (!VelkInstallRoot().empty()) {
        // A fresh installation below a root: the seeded folders must exist for their users.
        VelkMakeDirs(root == kMachine ? VelkDefaultCommonAppData() : VelkDefaultUserAppData());
        VelkMakeDirs(VelkDefaultTempDir(), 01777);
        VelkMakeDirs(VelkRuntimeDir());
    }
    if (!canWrite(root)) return;
    // If another process makes the file first, writeHive reads that one and writes its content
    // back, so nothing falls back to the seed.
    writeHive(root, [](Hive&, bool& changed) {
        changed = true;  // the seeded copy is the content
        return ERROR_SUCCESS;
    });
}

void removeStaleTemps(const std::string& dir, const std::string& base) {
    // Only writers holding the lock make temporary files, so any found now is a dead one.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // For system.reg this is ".system.reg.tmp-", the prefix writeHive gives its temporary files.
    std::string prefix = "." + base + ".tmp-";
    while (struct dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Locks are taken in the order g_writeMutex, file lock, g_mutex, the last only for short copies.
// `change` runs with the first two held, so it must not start another write. It edits a private
// copy, and readers keep the old hive until the new file is in place.
RegStatus writeHive(int root, const std::function<RegStatus(Hive&, bool& changed)>& change) {
    if (g_forceReadOnly[root]) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> writer(g_writeMutex);
    const std::string file = hiveFileOf(root);
    const std::string dir = hiveDirOf(root);
    // Counts for the first write only; a later one keeps the mode of the file it replaces.
    const mode_t fileMode = root == kMachine ? 0640 : 0600;
    if (!VelkMakeDirs(dir, root == kMachine ? 0755 : 0700))
        return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    // Read-only is enough for flock, and a lock file made by another member of the hive's
    // group (mode 0640) must not keep this one from writing.
    int lock = ::open((file + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fileMode);
    // Missing rights and a read-only file system are told apart from other failures. A symbolic
    // link in the lock's place is refused through O_NOFOLLOW and gives ERROR_CANTWRITE.
    if (lock < 0) return errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    RegStatus status = ERROR_SUCCESS;
    // Runs once; a break leads to the unlock and close below, which must happen on success and
    // failure alike.
    do {
        removeStaleTemps(dir, VelkBaseName(file));
        // Re-read under the lock: another process may have written since we last looked.
        std::string content;
        struct stat old;
        const bool hadOld = ::stat(file.c_str(), &old) == 0;
        std::vector<std::string> problems;
        Hive hive;
        // A first write starts from the seed, so setting one value does not lose the default
        // folders.
        if (!hadOld) {
            hive = seeded(root);
        } else if (VelkReadWholeFile(file, &content)) {
            hive = loadFile(file, content, &problems);
        } else {
            // Never replace a hive we could not read: its values would be lost.
            status = ERROR_ACCESS_DENIED;
            break;
        }
        if (!problems.empty()) {
            std::function<void(const std::string&)> reporter;
            {
                // g_mutex is held just to copy the reporter. The reporter then runs with the write
                // locks still held, so a registry write from it would deadlock.
                std::lock_guard<std::mutex> g(g_mutex);
                reporter = g_reporter;
            }
            reportAll(problems, reporter);
        }
        bool changed = false;
        status = change(hive, changed);
        // The file stays untouched, but the fresh copy goes into the cache and saves the next
        // reader a load. This relies on `change` having edited nothing when it fails.
        if (status != ERROR_SUCCESS || !changed) {
            std::lock_guard<std::mutex> g(g_mutex);
            g_cache[root].file = file;
            g_cache[root].sig = statSig(file);
            g_cache[root].hive = std::move(hive);
            g_cache[root].euid = ::geteuid();
            g_cache[root].valid = true;
            break;
        }
        const std::string text = velkreg::serialise(hive);
        std::string temp;
        // The new text goes into a file in the same folder, because rename replaces a file in one
        // step only within one file system. A reader thus meets the whole old hive or the whole
        // new one.
        int fd = VelkCreateTempFile(dir, "." + VelkBaseName(file) + ".tmp-", &temp,
                                    hadOld ? (old.st_mode & 0777) : fileMode);
        if (fd < 0) {
            status = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
            break;
        }
        // A new file would get the writer's group and could shut out members of the old file's
        // group. If the group may not be changed, the write goes on all the same.
        if (hadOld) {
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        } else if (root == kMachine) {
            if (struct group* gr = ::getgrnam(kClientGroup)) (void)!::fchown(fd, static_cast<uid_t>(-1), gr->gr_gid);
        }
        // fsync must come before the rename, or a crash could leave the hive's name on content
        // that never reached the disk.
        bool ok = VelkWriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
        // close stands first in the expression so that it runs after a failed write too; its own
        // error also counts as a failure.
        ok = ::close(fd) == 0 && ok;
        if (ok) {
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard<std::mutex> g(g_mutex);
                hook = g_beforeRename;
            }
            // At this point the temporary file is complete and the old hive still in place. The
            // write locks are held, so a registry write from the hook would deadlock.
            if (hook) hook(temp);
            ok = ::rename(temp.c_str(), file.c_str()) == 0;
        }
        if (!ok) {
            ::unlink(temp.c_str());
            status = ERROR_CANTWRITE;
            break;
        }
        VelkFsyncDir(dir);
        // The signature is taken after the rename and while the file lock is still held, so it
        // belongs to the hive just written and not to the next writer's.
        std::lock_guard<std::mutex> g(g_mutex);
        g_cache[root].file = file;
        g_cache[root].sig = statSig(file);
        g_cache[root].hive = std::move(hive);
        g_cache[root].euid = ::geteuid();
        g_cache[root].valid = true;
    } while (false);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return status;
}

// -1 means the key is no predefined root and has to be looked up in g_handles.
int rootOf(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return kMachine;
    if (key == HKEY_CURRENT_USER) return kUser;
    return -1;
}

// An empty side adds no backslash: "" and "Software" give "Software", while "Software" and
// "velkforPC" give "Software\velkforPC".
std::string join(const std::string& base, const std::string& sub) {
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + "\\" + sub;
}

// Resolves parent + subKey; with g_mutex held.
bool resolve(HKEY parent, const std::string& subKey, int* root, std::string* path,
             uint32_t* parentAccess) {
    // Predefined roots have no entry in g_handles; they count as the empty path with full access.
    // Failure means an unknown or closed handle, not a missing key.
    int r = rootOf(parent);
    std::string base;
    uint32_t acc = KEY_ALL_ACCESS;
    if (r < 0) {
        auto it = g_handles.find(reinterpret_cast<uintptr_t>(parent));
        if (it == g_handles.end()) return false;
        r = it->second.root;
        base = it->second.path;
        acc = it->second.access;
    }
    *root = r;
    *path = join(base, velkreg::trimKeyPath(subKey));
    if (parentAccess) *parentAccess = acc;
    return true;
}

// Ids run 0x10, 0x20, 0x30 and so on, so an issued handle is not null. Call with g_mutex held.
HKEY newHandle(int root, const std::string& path, uint32_t access) {
    uintptr_t id = g_nextHandle;
    g_nextHandle += 0x10;
    if (g_nextHandle >= 0x80000000u) g_nextHandle = 0x10;  // never meets the root values
    g_handles[id] = Handle{root, path, access};
    return reinterpret_cast<HKEY>(id);
}

// Gives a copy, so a caller may release g_mutex and go on even if another thread closes the
// handle. Call with g_mutex held.
bool lookup(HKEY key, Handle* out) {
    int r = rootOf(key);
    if (r >= 0) {
        *out = Handle{r, std::string(), KEY_ALL_ACCESS};
        return true;
    }
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_handles.end()) return false;
    *out = it->second;
    return true;
}

// The key a handle names in the current hive, or null when it has gone; with g_mutex held.
const Key* keyOf(const Handle& h, Hive& hive) {
    // An empty key stands for a root, so a root is always found and shows no values. Its subkeys
    // come from subKeysOf.
    if (h.path.empty()) {
        static const Key rootKey;
        return &rootKey;
    }
    return hive.find(h.path);
}

std::vector<std::string> subKeysOf(const Handle& h, Hive& hive) { return hive.children(h.path); }

}  // namespace

RegStatus VelkRegOpenKey(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    int root;
    std::string path;
    {
        Locked g;
        if (!resolve(parent, subKey, &root, &path, nullptr)) return ERROR_INVALID_HANDLE;
    }
    if (!velkreg::validKeyPath(path)) return ERROR_INVALID_PARAMETER;
    // Tested at opening, so the caller learns of a read-only hive here and not at its first
    // change.
    if ((access & kWriteRights) && !canWrite(root)) return ERROR_ACCESS_DENIED;
    // g_mutex is released before this call and taken again after it, because seeding may write the
    // hive.
    seedFileIfMissing(root);
    Locked g;
    Hive& hive = current(root);
    // The flag is up to date only after current has run. Without this test an unreadable hive
    // would look like one that lacks the key.
    if (g_cache[root].unreadable) return ERROR_ACCESS_DENIED;
    if (!path.empty() && !hive.find(path)) return ERROR_FILE_NOT_FOUND;
    *result = newHandle(root, path, access);
    return ERROR_SUCCESS;
}

RegStatus VelkRegCreateKey(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result,
                           bool* created) {
    return VelkRegCreateKeyWithValues(parent, subKey, {}, access, result, created);
}

// A new key and its values go out in one write, so another process does not find the key half
// filled. If the key exists already it is just opened, and its values are left alone.
RegStatus VelkRegCreateKeyWithValues(HKEY parent, const std::string& subKey,
                                     const std::vector<VelkRegValue>& values, uint32_t access,
                                     HKEY* result, bool* created) {
    if (!result) return ERROR_INVALID_PARAMETER;
    // Checked before anything is written, so a bad entry leaves no key behind.
    for (const VelkRegValue& v : values)
        if (v.type < REG_SZ || v.type > REG_DWORD || (v.type == REG_DWORD && v.data.size() != 4) ||
            v.name.size() > 16383)
            return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (created) *created = false;
    int root;
    std::string path;
    {
        Locked g;
        if (!resolve(parent, subKey, &root, &path, nullptr)) return ERROR_INVALID_HANDLE;
    }
    if (!velkreg::validKeyPath(path)) return ERROR_INVALID_PARAMETER;
    bool exists;
    {
        seedFileIfMissing(root);
        Locked g;
        // Only a first look: another process may make the key before writeHive holds the file
        // lock, so `made` has the last word.
        exists = path.empty() || current(root).find(path) != nullptr;
    }
    // Making a key needs a writable hive even when the new handle will only read. Opening an
    // existing key for reading does not.
    if (!exists || (access & kWriteRights)) {
        if (!canWrite(root)) return ERROR_ACCESS_DENIED;
    }
    bool made = false;
    if (!exists) {
        RegStatus s = writeHive(root, [&](Hive& hive, bool& changed) {
            Key& k = hive.make(path, nowSeconds(), &made);
            // If another process made the key in the meantime, nothing is written and its values
            // stay.
            changed = made;
            if (made)
                for (const VelkRegValue& v : values) {
                    // When a name comes twice in `values`, the later entry wins.
                    Value* old = velkreg::findValue(k, v.name);
                    if (old)
                        old->type = v.type, old->data = v.data;
                    else
                        k.values.push_back(Value{v.name, v.type, v.data});
                }
            return ERROR_SUCCESS;
        });
        if (s != ERROR_SUCCESS) return s;
    }
    if (created) *created = made;
    Locked g;
    *result = newHandle(root, path, access);
    return ERROR_SUCCESS;
}

RegStatus VelkRegCloseKey(HKEY key) {
    // Predefined roots are not in the table, so closing one succeeds without effect. Closing an
    // opened handle twice gives ERROR_INVALID_HANDLE.
    if (rootOf(key) >= 0) return ERROR_SUCCESS;
    Locked g;
    return g_handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Without data only type and size are given. A stored "/tmp" with its closing zero needs 5 bytes:
// with *size 4 nothing is copied, *size becomes 5 and the result is ERROR_MORE_DATA.
RegStatus VelkRegQueryValue(HKEY key, const std::string& name, uint32_t* type, void* data,
                            uint32_t* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // The pointers reach into the cached hive, which a reload or a write replaces, so they hold
    // only while g_mutex is held.
    const Key* k = keyOf(h, current(h.root));
    if (!k) return ERROR_KEY_DELETED;
    const Value* v = velkreg::findValue(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    const uint32_t need = static_cast<uint32_t>(v->data.size());
    if (data) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(data, v->data.data(), need);
    }
    if (size) *size = need;
    return ERROR_SUCCESS;
}

// Copies type and data under one lock, so the value cannot change between asking for its size and
// reading it, as it can between two calls of VelkRegQueryValue.
RegStatus VelkRegGetValue(HKEY key, const std::string& name, uint32_t* type,
                          std::vector<uint8_t>* data) {
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const Key* k = keyOf(h, current(h.root));
    if (!k) return ERROR_KEY_DELETED;
    const Value* v = velkreg::findValue(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    if (data) *data = v->data;
    return ERROR_SUCCESS;
}

RegStatus VelkRegSetValue(HKEY key, const std::string& name, uint32_t type, const void* data,
                          uint32_t size) {
    // Empty data may come with a null pointer, except for REG_DWORD, which takes exactly 4 bytes.
    if (type < REG_SZ || type > REG_DWORD || (size && !data) || (type == REG_DWORD && size != 4) ||
        name.size() > 16383)
        return ERROR_INVALID_PARAMETER;
    Handle h;
    {
        // The handle is copied in a scope of its own, so that g_mutex is free again when writeHive
        // needs it.
        Locked g;
        if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    }
    if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return writeHive(h.root, [&](Hive& hive, bool& changed) {
        Key* k = h.path.empty() ? nullptr : hive.find(h.path);
        // A root takes no values. For other keys the freshly read hive decides, since another
        // process may have deleted the key after it was opened.
        if (!k) return h.path.empty() ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED;
        Value* v = velkreg::findValue(*k, name);
        if (!v) {
            k->values.push_back(Value{name, type, {}});
            // push_back may move the values, so the pointer is taken after it.
            v = &k->values.back();
        }
        v->type = type;
        v->data.assign(bytes, bytes + size);
        k->modified = nowSeconds();
        // Set even when the data is the same as before, so a successful call rewrites the file and
        // the key's time.
        changed = true;
        return ERROR_SUCCESS;
    });
}

RegStatus VelkRegDeleteValue(HKEY key, const std::string& name) {
    Handle h;
    {
        Locked g;
        if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    }
    if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return writeHive(h.root, [&](Hive& hive, bool& changed) {
        Key* k = h.path.empty() ? nullptr : hive.find(h.path);
        if (!k) return h.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        std::string f = velkreg::foldCase(name);
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            // Names are compared without case. erase makes the iterator unusable, so the function
            // returns right after it.
            if (velkreg::foldCase(it->name) == f) {
                k->values.erase(it);
                k->modified = nowSeconds();
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

RegStatus VelkRegDeleteTree(HKEY parent, const std::string& subKey) {
    int root;
    std::string path;
    uint32_t parentAccess;
    {
        Locked g;
        if (!resolve(parent, subKey, &root, &path, &parentAccess)) return ERROR_INVALID_HANDLE;
    }
    if (!velkreg::validKeyPath(path)) return ERROR_INVALID_PARAMETER;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root is never deleted
    if (!canWrite(root)) return ERROR_ACCESS_DENIED;
    // Handles to the deleted keys stay in the table until they are closed; a read through them
    // gives ERROR_KEY_DELETED.
    return writeHive(root, [&](Hive& hive, bool& changed) {
        changed = hive.erase(path);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// *nameLen counts the closing zero on the way in but not on the way out. For a subkey "Run" a room
// of 4 is enough and becomes 3; with 3 the result is ERROR_MORE_DATA and *nameLen becomes 4.
RegStatus VelkRegEnumKey(HKEY key, uint32_t index, char* name, uint32_t* nameLen, int64_t* lastWrite) {
    if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    Hive& hive = current(h.root);
    if (!keyOf(h, hive)) return ERROR_KEY_DELETED;
    // Built anew for each index, so keys made or deleted during a walk can shift the places.
    // VelkRegListSubKeys gives the names as of one moment.
    std::vector<std::string> kids = subKeysOf(h, hive);
    if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = kids[index];
    if (n.size() + 1 > *nameLen) {
        *nameLen = static_cast<uint32_t>(n.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameLen = static_cast<uint32_t>(n.size());
    if (lastWrite) {
        const Key* k = hive.find(join(h.path, n));
        *lastWrite = k ? k->modified : 0;
    }
    return ERROR_SUCCESS;
}

// The name length works as in VelkRegEnumKey. The index is the place in the key's list: after
// value 0 is deleted, value 1 becomes value 0, and a loop that deletes while counting up would
// skip values.
RegStatus VelkRegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameLen, uint32_t* type,
                           uint32_t* dataSize) {
    if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const Key* k = keyOf(h, current(h.root));
    if (!k) return ERROR_KEY_DELETED;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (v.name.size() + 1 > *nameLen) {
        *nameLen = static_cast<uint32_t>(v.name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLen = static_cast<uint32_t>(v.name.size());
    if (type) *type = v.type;
    if (dataSize) *dataSize = static_cast<uint32_t>(v.data.size());
    return ERROR_SUCCESS;
}

RegStatus VelkRegListSubKeys(HKEY key, std::vector<std::string>* names) {
    if (!names) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    Hive& hive = current(h.root);
    if (!keyOf(h, hive)) return ERROR_KEY_DELETED;
    *names = subKeysOf(h, hive);
    return ERROR_SUCCESS;
}

RegStatus VelkRegListValues(HKEY key, std::vector<std::string>* names) {
    if (!names) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    const Key* k = keyOf(h, current(h.root));
    if (!k) return ERROR_KEY_DELETED;
    names->clear();
    for (const Value& v : k->values) names->push_back(v.name);
    return ERROR_SUCCESS;
}

// Name lengths leave out the closing zero: a maxSubKeyLen of 3 means VelkRegEnumKey needs room for
// 4. maxValueLen counts bytes as stored, so a closing zero in the data is included.
RegStatus VelkRegQueryInfoKey(HKEY key, VelkRegKeyInfo* info) {
    if (!info) return ERROR_INVALID_PARAMETER;
    Locked g;
    Handle h;
    if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
    Hive& hive = current(h.root);
    const Key* k = keyOf(h, hive);
    if (!k) return ERROR_KEY_DELETED;
    *info = VelkRegKeyInfo{};
    for (const std::string& n : subKeysOf(h, hive)) {
        ++info->subKeys;
        if (n.size() > info->maxSubKeyLen) info->maxSubKeyLen = static_cast<uint32_t>(n.size());
    }
    for (const Value& v : k->values) {
        ++info->values;
        if (v.name.size() > info->maxValueNameLen) info->maxValueNameLen = static_cast<uint32_t>(v.name.size());
        if (v.data.size() > info->maxValueLen) info->maxValueLen = static_cast<uint32_t>(v.data.size());
    }
    info->lastWrite = k->modified;
    return ERROR_SUCCESS;
}

// Worked out anew at each call from the folder's present rights; nothing is written to find out.
bool RegistryCanWriteMachineHive() { return canWrite(kMachine); }

int VelkRegRemoveStaleTempFiles() {
    int removed = 0;
    for (int root : {kMachine, kUser}) {
        if (!canWrite(root)) continue;
        std::lock_guard<std::mutex> writer(g_writeMutex);
        const std::string file = hiveFileOf(root);
        // Opened without O_CREAT, so the sweep leaves no lock file where there was none.
        const int lock = ::open((file + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) continue;  // no writer ever ran here
        // A writer busy now makes its own sweep; never wait for it at start-up.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            removed += VelkRemoveStaleTempFiles(hiveDirOf(root), 0);
            ::flock(lock, LOCK_UN);
        }
        ::close(lock);
    }
    return removed;
}

// "hklm\Software\velkforPC" gives HKEY_LOCAL_MACHINE and "Software\velkforPC". When the result is
// false, neither output has been touched.
bool VelkRegParseKeyPath(const std::string& full, HKEY* root, std::string* subKey) {
    std::string::size_type p = full.find('\\');
    std::string head = velkreg::foldCase(full.substr(0, p));
    std::string rest = p == std::string::npos ? std::string() : full.substr(p + 1);
    HKEY r = nullptr;
    if (head == "hklm" || head == "hkey_local_machine")
        r = HKEY_LOCAL_MACHINE;
    else if (head == "hkcu" || head == "hkey_current_user")
        r = HKEY_CURRENT_USER;
    else
        return false;
    // A single trailing '\' is tolerated; empty names inside are not.
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    if (!velkreg::validKeyPath(rest)) return false;
    if (root) *root = r;
    if (subKey) *subKey = rest;
    return true;
}

// Takes the two predefined roots; an opened handle gives an empty text, even though it belongs to
// a root.
std::string VelkRegHiveFile(HKEY root) {
    int r = rootOf(root);
    return r < 0 ? std::string() : hiveFileOf(r);
}

// An empty reporter brings back the system log, as reportAll then calls VelkSysLog.
void VelkRegSetProblemReporter(std::function<void(const std::string& message)> reporter) {
    Locked g;
    g_reporter = std::move(reporter);
}

void VelkRegSetBeforeRenameHook(std::function<void(const std::string& tempPath)> hook) {
    Locked g;
    g_beforeRename = std::move(hook);
}

// Works through canWrite and writeHive, so writes are refused while reads go on. The flags are
// atomic because both read them without g_mutex. Keys other than the predefined roots are ignored.
void VelkRegSimulateReadOnly(HKEY root, bool readOnly) {
    int r = rootOf(root);
    if (r >= 0) g_forceReadOnly[r] = readOnly;
}
