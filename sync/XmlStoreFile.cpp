// Loading and saving the XML stores: no symbolic links followed, exclusive temporary file,
// fsync and rename, damaged stores kept beside.
#include "sync/XmlStore.h"
#include "sync/XmlStoreCache.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "sync/GuidexLogger.h"

namespace {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileIdentity identityFrom(const struct stat& st) {
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

bool identityOfPath(const std::string& path, FileIdentity& out) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = identityFrom(st);
    return true;
}

std::string rootSerial(const TiXmlDocument& doc) {
    const TiXmlNode* node = doc.FirstChild("epg_data");
    const TiXmlElement* root = node ? node->ToElement() : nullptr;
    const char* serial = root ? root->Attribute("serial") : nullptr;
    return serial ? serial : std::string();
}

std::mutex gCacheMutex;
std::map<std::string, std::pair<FileIdentity, std::string>> gKnownSerials;
struct KeptDoc {
    std::string path;
    FileIdentity id;
    std::unique_ptr<TiXmlDocument> doc;
} gKept;

void rememberSerial(const std::string& path, const FileIdentity& id, const TiXmlDocument& doc) {
    std::string serial = rootSerial(doc);
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gKnownSerials[path] = std::make_pair(id, std::move(serial));
}

void forgetFile(const std::string& path) {
    std::unique_ptr<TiXmlDocument> old;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    gKnownSerials.erase(path);
    if (gKept.doc && gKept.path == path) old = std::move(gKept.doc);
}

std::mutex gHookMutex;
std::function<bool(const std::string&)> gBeforeRename;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncFolder(const std::string& path) {
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

bool copyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Keeps the unreadable store under a new name beside it: a hard link when the file system
// allows it, else a copy. Returns the name, empty when nothing could be kept.
std::string keepDamagedCopy(const std::string& path) {
    char stamp[32];
    time_t now = velk::ClockNow();
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + ".damaged-" + stamp;
    for (int n = 0; n < 100; ++n) {
        std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), name.c_str()) == 0) return name;
        if (errno == EEXIST) continue;
        int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return std::string();
        int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (out < 0) {
            ::close(in);
            if (errno == EEXIST) continue;
            return std::string();
        }
        bool ok = copyBytes(in, out) && ::fsync(out) == 0;
        ::close(in);
        if (::close(out) != 0) ok = false;
        if (ok) return name;
        ::unlink(name.c_str());
        return std::string();
    }
    return std::string();
}

}  // namespace

GuidexLoadResult GuidexXmlLoadDoc(TiXmlDocument& doc, const std::string& path) {
    doc.Clear();
    doc.ClearError();
    // Non-blocking so that a FIFO planted in the shared folder cannot hang the reader; the
    // flag means nothing for the regular file that is then required.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? GuidexLoadResult::Missing : GuidexLoadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return GuidexLoadResult::Unreadable;
    }
    if (st.st_size == 0) {
        ::close(fd);
        return GuidexLoadResult::Empty;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return GuidexLoadResult::Unreadable;
    }
    bool loaded = doc.LoadFile(file);
    bool readError = std::ferror(file) != 0;
    if (loaded && !readError) rememberSerial(path, identityFrom(st), doc);
    // The parser calls text without any element "empty" too; only blanks are empty here.
    bool blank = false;
    if (!loaded && !readError && doc.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
        blank = true;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            if (!std::isspace(c)) {
                blank = false;
                break;
            }
        readError = std::ferror(file) != 0;
    }
    std::fclose(file);
    if (loaded) return GuidexLoadResult::Loaded;
    if (readError || doc.ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE)
        return GuidexLoadResult::Unreadable;
    return blank ? GuidexLoadResult::Empty : GuidexLoadResult::Damaged;
}

TiXmlElement* GuidexXmlStartDoc(TiXmlDocument& doc) {
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "iso-8859-1", ""));
    doc.LinkEndChild(new TiXmlElement("epg_data"));
    return doc.RootElement();
}

GuidexError GuidexXmlLoadOrStartDoc(TiXmlDocument& doc, const std::string& path) {
    GuidexLoadResult loaded = GuidexXmlLoadDoc(doc, path);
    if (loaded == GuidexLoadResult::Unreadable) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Cant read file %s, it is left as it is!", path.c_str());
        return static_cast<GuidexError>(1008);
    }
    bool damaged = loaded == GuidexLoadResult::Damaged ||
                   (loaded == GuidexLoadResult::Loaded && !doc.RootElement());
    if (damaged) {
        std::string kept = keepDamagedCopy(path);
        if (kept.empty()) {
            GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Damaged file %s could not be kept, it is left as it is!",
                      path.c_str());
            return static_cast<GuidexError>(1008);
        }
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Damaged file %s kept as %s, starting anew!", path.c_str(),
                  kept.c_str());
    }
    if (loaded != GuidexLoadResult::Loaded || damaged) {
        doc.Clear();
        GuidexXmlStartDoc(doc);
    }
    if (!doc.RootElement()) return static_cast<GuidexError>(1012);
    return static_cast<GuidexError>(0);
}

void GuidexXmlSetBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gBeforeRename = std::move(hook);
}

bool GuidexXmlSaveDoc(TiXmlDocument& doc, const char* path) {
    if (!path || !*path) return false;
    std::string target(path);
    std::string temp = target + "_velktmpXXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Could not save file %s (%s)!", path, std::strerror(errno));
        return false;
    }
    // The store keeps its mode and group; a new one is writable by the data folder's group.
    struct stat old;
    if (::lstat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Not a member of the store's group: the setgid folder's group stays.
        }
    } else {
        ::fchmod(fd, 0660);
    }
    forgetFile(target);
    bool ok = false;
    int savedErrno = 0;
    ino_t written = 0;
    if (FILE* file = ::fdopen(fd, "wb")) {
        ok = doc.SaveFile(file) && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
        if (!ok) savedErrno = errno;
        struct stat st;
        if (::fstat(::fileno(file), &st) == 0) written = st.st_ino;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            savedErrno = errno;
        }
    } else {
        savedErrno = errno;
        ::close(fd);
    }
    if (ok) {
        std::function<bool(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(gHookMutex);
            hook = gBeforeRename;
        }
        if (hook && !hook(temp)) {
            ok = false;
            savedErrno = EIO;
        }
    }
    if (ok && ::rename(temp.c_str(), path) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        GuidexLog(GUIDEX_LOG_ERROR, "GuidexXml: Could not save file %s (%s)!", path,
                  std::strerror(savedErrno ? savedErrno : EIO));
        return false;
    }
    syncFolder(target);
    FileIdentity id;
    if (identityOfPath(target, id) && id.ino == written) rememberSerial(target, id, doc);
    return true;
}

bool GuidexXmlKnownSerial(const std::string& path, std::string& serial) {
    FileIdentity id;
    if (!identityOfPath(path, id)) return false;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = gKnownSerials.find(path);
    if (it == gKnownSerials.end() || !(it->second.first == id)) return false;
    serial = it->second.second;
    return true;
}

void GuidexXmlKeepDoc(const std::string& path, std::unique_ptr<TiXmlDocument> doc) {
    FileIdentity id;
    std::unique_ptr<TiXmlDocument> old;
    bool known = false;
    if (identityOfPath(path, id)) {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        auto it = gKnownSerials.find(path);
        known = it != gKnownSerials.end() && it->second.first == id;
    }
    std::lock_guard<std::mutex> lock(gCacheMutex);
    old = std::move(gKept.doc);  // freed after the lock is released
    if (!known || !doc) return;
    gKept.path = path;
    gKept.id = id;
    gKept.doc = std::move(doc);
}

std::unique_ptr<TiXmlDocument> GuidexXmlTakeDoc(const std::string& path) {
    FileIdentity id;
    bool present = identityOfPath(path, id);
    std::unique_ptr<TiXmlDocument> doc;
    {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        doc = std::move(gKept.doc);
        if (doc && present && gKept.path == path && gKept.id == id) return doc;
    }
    return nullptr;
}

void GuidexXmlDropKeptDoc() {
    std::unique_ptr<TiXmlDocument> old;
    std::lock_guard<std::mutex> lock(gCacheMutex);
    old = std::move(gKept.doc);
}
