/*
 * Finds the installed help and shows the text that belongs to one control. GuidexHtmlHelpTextPopUp
 * gets the folder from VelkHelpFolder, which joins the installation path with the name in the
 * string table, and the text from VelkHelpPopUpText, which reads the file and lets
 * VelkHelpTopicFromText cut out the topic. An empty string stands for "nothing found" at each step
 * and ends the way there without a message.
 */
#include "prefs/HelpPopup.h"

#include <QFile>
#include <QStringList>
#include <QWhatsThis>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Strings.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

// While set, it receives the pop-ups in place of QWhatsThis; null is the normal state.
void (*g_popUpHook)(const QString&, const QPoint&) = nullptr;

constexpr int kHelpNameStringId = 1046;

// The installation folder from the App Paths entry, by the rules for its value: a text counts
// with at least one character, binary data with at least one byte.
std::string InstallationFolder()
{
    QRTRegKey key;
    if (!key.open(HKEY_LOCAL_MACHINE, kVelkAppPathsKey))
        return {};
    char buffer[1024];
    uint32_t type = REG_NONE;
    const unsigned size = key.queryValue("Path", &type, buffer, sizeof(buffer));
    key.close();
    // A size above the buffer means the value did not fit, so its content is not used.
    if (size == 0 || size > sizeof(buffer))
        return {};
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The size of a text includes its terminator, so 1 is an empty text and 2 the shortest
        // that counts.
        if (size < 2)
            return {};
        // strnlen stops at the first zero byte, or at size when the stored value has no
        // terminator.
        return std::string(buffer, strnlen(buffer, size));
    }
    if (type == REG_BINARY)
        return std::string(buffer, strnlen(buffer, size));
    return {};
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string VelkHelpFolder()
{
    const std::string name = VelkLoadString(kHelpNameStringId);
    if (name.empty())
        return {};
    const std::string folder = InstallationFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + "/help/" + name;
    return IsFolder(path) ? path : std::string();
}

// Collects the lines after the matching ".topic" line and stops at the next one, so the first of
// two topics with the same id wins. An id that is not a number matches no control.
QString VelkHelpTopicFromText(const QString& content, int controlId)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    bool inTopic = false;
    QStringList text;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1String(".topic"))) {
            if (inTopic)
                break;
            bool ok = false;
            // Base 0 accepts decimal and 0x notation, so "1050" and "0x41A" name the same control;
            // a leading zero means octal.
            const int id = line.mid(6).trimmed().toInt(&ok, 0);
            inTopic = ok && id == controlId;
            continue;
        }
        if (inTopic)
            text << line;
    }
    // Blank lines around the topic are dropped, those inside it are kept. A topic of blank lines
    // only comes out empty, and then no pop-up appears.
    while (!text.isEmpty() && text.last().trimmed().isEmpty())
        text.removeLast();
    while (!text.isEmpty() && text.first().trimmed().isEmpty())
        text.removeFirst();
    return text.join(QLatin1Char('\n'));
}

QString VelkHelpPopUpText(const std::string& helpFolder, const char* textFile, int controlId)
{
    if (helpFolder.empty() || !textFile || !*textFile)
        return {};
    // The pop-up file is named inside the help; nothing may lead out of it.
    const QString relative = QString::fromLatin1(textFile);
    // Compares whole path parts with "..", so a file name that merely contains two dots still
    // passes.
    if (relative.startsWith(QLatin1Char('/')) || relative.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return {};
    QFile file(QString::fromStdString(helpFolder) + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB (1048576 bytes); topics beyond that are not found.
    return VelkHelpTopicFromText(QString::fromUtf8(file.read(1 << 20)), controlId);
}

void GuidexHtmlHelpTextPopUp(QWidget* /*window*/, QPoint position, int controlId,
                             const char* textFile)
{
    if (controlId == -1)
        return;
    const std::string folder = VelkHelpFolder();
    if (folder.empty())
        return;
    const QString text = VelkHelpPopUpText(folder, textFile, controlId);
    if (text.isEmpty())
        return;
    if (g_popUpHook) {
        g_popUpHook(text, position);
        return;
    }
    QWhatsThis::showText(position, text);
}

void VelkSetHelpPopUpHook(void (*hook)(const QString& text, const QPoint& position))
{
    g_popUpHook = hook;
}
