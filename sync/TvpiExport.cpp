/*
 * Hands a job to an external recording program by way of a small text file in the temp folder. The
 * job's uid alone decides the file name, so the writer and the program start both get the path
 * from QRTTvpiPathForUid and agree on it without passing it along. The file has to be written
 * before the program is started, as the start does not check that it exists. The last function
 * then looks for the program's window and presses its button. The bool functions reduce the
 * detailed results to done or not done.
 */
#include "sync/TvpiExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/AtSpi.h"
#include "platform/Process.h"
#include "platform/X11Windows.h"
#include "sync/FileHelpers.h"
#include "sync/Settings.h"

// The uid becomes a file name, so it must not be able to name another folder or a hidden file:
// "12.5" passes, while ".12", "1..2" and "a/b" are refused. The bytes are read as unsigned because
// a signed char would make those of UTF-8 letters negative, and they would be refused as control
// characters.
bool QRTIsSafeTvpiUid(const std::string& uid) {
    if (uid.empty() || uid[0] == '.') return false;
    if (uid.find("..") != std::string::npos) return false;
    for (unsigned char c : uid)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// The uid is checked before the folder is asked for, and `path` is written only on Done. It may be
// null when just the check is wanted.
QRTTvpiResult QRTTvpiPathForUid(const std::string& uid, std::string* path) {
    if (!QRTIsSafeTvpiUid(uid)) return QRTTvpiResult::RefusedUid;
    std::string folder = QRTGetTempPath();
    if (folder.empty()) return QRTTvpiResult::NoTempFolder;
    // Turns "/tmp/" into "/tmp" so that the join does not double the slash; a lone "/" is kept.
    if (folder.back() == '/' && folder.size() > 1) folder.pop_back();
    if (path) *path = folder + "/" + uid + ".tvpi";
    return QRTTvpiResult::Done;
}

namespace {

// Formats with a single %d simply ignore the second number.
std::string format(const char* fmt, int a, int b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

// Header lines, then empty lines, then the description, all with CRLF ends. The date is that of
// the start alone, so a job past midnight shows an end such as 00:15 that is smaller than its
// start. Date numbers are not padded, times are: "month: 3", "start: 07:05".
std::string QRTBuildTvpiText(const velkJob& job, int channel, const std::string& station) {
    std::string text;
    text += "Content-type: application/x-tv-program-info\r\n";
    text += "version: 2\r\n";
    text += format("channel: %d\r\n", channel);
    text += "station: " + station + "\r\n";
    text += format("year: %d\r\n", job.start.GetYear());
    text += format("month: %d\r\n", job.start.GetMonth());
    text += format("date: %d\r\n", job.start.GetDay());
    text += format("start: %02d:%02d\r\n", job.start.GetHour(), job.start.GetMinute());
    text += format("end: %02d:%02d\r\n", job.end.GetHour(), job.end.GetMinute());
    text += "program-title: " + job.title + "\r\n";
    text += "program-subtitle: \r\n";
    text += "performer: " + job.persons + "\r\n";
    text += "\r\n\r\n";
    text += job.description + "\r\n";
    return text;
}

QRTTvpiResult QRTWriteJobTVPIFile(const velkJob* job, int channel, const std::string& station) {
    if (!job) return QRTTvpiResult::RefusedUid;
    std::string path;
    QRTTvpiResult r = QRTTvpiPathForUid(job->uid, &path);
    if (r != QRTTvpiResult::Done) return r;

    // An earlier export's file (or a link planted under its name) is removed, never opened.
    struct stat st;
    // lstat looks at a link itself, not at what it points to. Anything else under the name, such
    // as a folder, is left there and makes the open below fail.
    if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(path.c_str());
    // O_EXCL makes the call fail if the name exists again by now, so the data goes only into a
    // file created here.
    HANDLE fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       VELK_DATA_FILE_MODE);
    if (fd < 0) return QRTTvpiResult::OpenFailed;
    ::fchmod(fd, VELK_DATA_FILE_MODE);  // whatever the umask, like the other files we write

    const std::string text = QRTBuildTvpiText(*job, channel, station);
    bool ok = QRTWriteFileData(fd, text.data(), static_cast<uint32_t>(text.size()));
    // close stands first so that it runs even after a failed write; its own error counts too, as
    // some write errors show only then.
    ok = (::close(fd) == 0) && ok;
    return ok ? QRTTvpiResult::Done : QRTTvpiResult::WriteFailed;
}

bool WriteJobTVPIFile(const velkJob* job, int channel, const std::string& station) {
    return QRTWriteJobTVPIFile(job, channel, station) == QRTTvpiResult::Done;
}

QRTTvpiResult QRTExecuteTVPIHelperProgram(const std::string& program, const std::string& uid) {
    std::string path;
    QRTTvpiResult r = QRTTvpiPathForUid(uid, &path);
    if (r != QRTTvpiResult::Done) return r;
    std::vector<std::string> argv;
    if (!velk::SplitCommandLine(program, &argv) || argv.empty()) return QRTTvpiResult::BadProgram;
    // Added after the split, so a path with spaces stays one argument, behind those of the
    // configured command line.
    argv.push_back(path);
    // Done means only that the program was started; its end is not awaited.
    return velk::SpawnDetached(argv) ? QRTTvpiResult::Done : QRTTvpiResult::StartFailed;
}

bool ExecuteTVPIHelperProgram(const std::string& program, const std::string& uid) {
    return QRTExecuteTVPIHelperProgram(program, uid) == QRTTvpiResult::Done;
}

bool AutomateTVPIHelperProgram() {
    velk::X11Desktop desktop;
    if (!desktop.Open()) return false;  // no display: nothing to look for
    constexpr int kAttempts = 20;
    constexpr auto kPause = std::chrono::milliseconds(200);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<unsigned long> windows;
    // Waits before each look, as the window needs time to appear: 20 looks 200 ms apart make about
    // 4 seconds. The first look that finds a window ends the loop.
    for (int i = 0; i < kAttempts && windows.empty(); ++i) {
        std::this_thread::sleep_for(kPause);
        windows = desktop.FindTopLevelWindows("Timer Recording");
    }
    if (windows.empty()) return false;
    // Pressing gets what is left of the 4 seconds, but never less than a short moment.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        begin + std::chrono::milliseconds(4000) - std::chrono::steady_clock::now());
    // A window found after 600 ms leaves about 3400 ms for the button; one found at the last look
    // gets 300 ms. With several windows, the first one's process is used.
    velk::AtspiPressButton("Timer Recording", desktop.WindowPid(windows.front()), "OK",
                           std::max(left, std::chrono::milliseconds(300)));
    return false;
}
