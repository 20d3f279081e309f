/*
 * Works out where settings, data, temporary files and resources live, from environment variables
 * with fixed fallbacks. When VELKFORPC_ROOT is set, the default folders move below it and the XDG
 * variables, TMPDIR and HOME are no longer consulted for them. The variables are read on each call
 * and nothing is cached, so a change in the environment affects later calls. Apart from
 * VelkMakeDirs at the end, the functions only compute names and do not create folders.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Treats a variable that is set but empty like one that is not set, so the callers need a single
// empty() test.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

// HOME wins; without it the password entry of the effective user is asked, and "/" is the last
// resort.
std::string homeDir() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    if (struct passwd* pw = ::getpwuid(::geteuid())) return pw->pw_dir ? pw->pw_dir : "/";
    return "/";
}

// stat follows links, so a link to a folder counts as a folder.
bool isDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lets callers append "/name" without doubling the slash: "/opt/x//" becomes "/opt/x". A lone "/"
// is kept.
std::string stripTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

std::string VelkInstallRoot() { return stripTrailingSlash(env("VELKFORPC_ROOT")); }

std::string VelkMachineHiveDir() {
    std::string r = VelkInstallRoot();
    return (r.empty() ? std::string() : r) + "/etc/velkforPC";
}

std::string VelkMachineHiveFile() { return VelkMachineHiveDir() + "/system.reg"; }

std::string VelkDefaultUserAppData() {
    std::string r = VelkInstallRoot();
    if (!r.empty()) return r + "/home/.config";
    std::string x = env("XDG_CONFIG_HOME");
    return x.empty() ? homeDir() + "/.config" : stripTrailingSlash(x);
}

std::string VelkUserHiveDir() { return VelkDefaultUserAppData() + "/velkforPC"; }

std::string VelkUserHiveFile() { return VelkUserHiveDir() + "/user.reg"; }

std::string VelkDefaultCommonAppData() {
    std::string r = VelkInstallRoot();
    return r.empty() ? std::string("/var/lib") : r + "/var/lib";
}

std::string VelkDefaultDataDir() { return VelkDefaultCommonAppData() + "/velkforPC"; }

std::string VelkDefaultTempDir() {
    std::string r = VelkInstallRoot();
    if (!r.empty()) return r + "/tmp";
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : stripTrailingSlash(t);
}

std::string VelkRuntimeDir() {
    std::string r = VelkInstallRoot();
    if (!r.empty()) return r + "/run";
    std::string x = env("XDG_RUNTIME_DIR");
    return x.empty() ? std::string("/tmp") : stripTrailingSlash(x);
}

std::string VelkInstanceLockFile(const std::string& dataDir) {
    return (dataDir.empty() ? VelkDefaultDataDir() : stripTrailingSlash(dataDir)) + "/velkforPC.lock";
}

std::string VelkEngineStateDir() {
    std::string r = VelkInstallRoot();
    if (!r.empty()) return r + "/var/lib/velkforPC-engine";
    std::string x = env("XDG_STATE_HOME");
    return (x.empty() ? homeDir() + "/.local/state" : stripTrailingSlash(x)) + "/velkforPC";
}

namespace {

// The share folder beside the running program (<prefix>/bin/x -> <prefix>/share/velkforPC),
// so that an installation works wherever its prefix is, a package's included.
std::string installedBesideProgram() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    // readlink does not terminate the buffer, so the string is built from the returned length.
    std::string exe(buffer, static_cast<size_t>(n));
    std::string::size_type slash = exe.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return std::string();
    std::string bin = exe.substr(0, slash);
    slash = bin.find_last_of('/');
    // For /opt/v/bin/x, `bin` is /opt/v/bin and the result /opt/v/share/velkforPC. For /bin/x the
    // prefix is empty, which gives /share/velkforPC.
    if (slash == std::string::npos) return std::string();
    return bin.substr(0, slash) + "/share/velkforPC";
}

}  // namespace

// Takes the first match in a fixed order. VELK_RES_DIR is used without a check, while the folder
// beside the program and the configured install folder count only if they contain "strings".
std::string VelkResourceDir() {
    std::string e = env("VELK_RES_DIR");
    if (!e.empty()) return stripTrailingSlash(e);
    const std::string beside = installedBesideProgram();
    if (!beside.empty() && isDir(beside + "/strings")) return beside;
#ifdef VELK_INSTALL_RES_DIR
    if (isDir(std::string(VELK_INSTALL_RES_DIR) + "/strings")) return VELK_INSTALL_RES_DIR;
#endif
#ifdef VELK_SOURCE_RES_DIR
    return VELK_SOURCE_RES_DIR;
#else
    return "res";
#endif
}

// Creates missing parents first by calling itself on the path up to the last slash, and ends at a
// folder that exists or at a path without a parent to make. `mode` applies to each folder made
// here, less the umask; existing folders keep theirs.
bool VelkMakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (isDir(path)) return true;
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!VelkMakeDirs(path.substr(0, slash), mode)) return false;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    // Another process may have made the folder since the first check, which is as good as making
    // it here. A trailing slash ends here too: for "a/b/" the recursion has already made "a/b".
    return errno == EEXIST && isDir(path);
}
