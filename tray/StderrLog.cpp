#include "tray/StderrLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "prefs/Latin1Text.h"
#include "sync/GuidexLogger.h"

namespace {

// JOURNAL_STREAM holds "device:inode" of the stream systemd connected to the journal.
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream) return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
    return dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

bool g_journal = false;

void writeLine(int level, const std::string& message) {
    const std::string line = VelkStderrLogLine(level, message, g_journal) + "\n";
    // One write per line, so that lines of different threads do not mix.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

std::string VelkStderrLogLine(int level, const std::string& message, bool journal) {
    std::string line;
    if (journal) line = level ? "<3>" : "<6>";
    line += level ? "ERROR: " : "INFO: ";
    // Line ends inside a message would split one line into several journal entries.
    std::string::size_type end = message.size();
    while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r')) --end;
    std::string text = message.substr(0, end);
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    line += VelkLatin1ToUtf8(text);
    return line;
}

void VelkMirrorLogToStderr() {
    g_journal = stderrIsJournal();
    GuidexSetLogMirror(writeLine);
}
