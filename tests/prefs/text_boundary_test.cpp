// The program's Qt code turns 8-bit text into QString only where its encoding is known. The
// system's own text (stores, settings, the recorder's records) is ISO-8859-1 and goes
// through VelkFromLatin1 (prefs/Latin1Text.h); read as UTF-8 it shows "L\uFFFDwenzahn". So
// every other decoding in tray/ and prefs/ is listed here with the encoding it reads, and a
// new one fails until somebody has decided which it is.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/Latin1Text.h"

namespace {

// A row matches on the exact file and the exact text of the argument, so renaming the variable or
// moving the call asks for a new row. The decoder is not part of the match: calls in one file with
// the same argument share a row. The encoding is there for the reader; allowed() does not compare
// it.
struct Known {
    const char* file;
    const char* argument;
    const char* encoding;  // why the decoding is right
};

// String-table texts (VelkLoadStringUtf8) and literals pass without a line here.
const Known kKnown[] = {
    {"tray/AboutDlg.cpp", "reason.substr(prefix.size()).c_str()", "C library error text, the locale's encoding"},
    {"tray/AboutDlg.cpp", "reason.c_str()", "C library error text, the locale's encoding"},
    {"tray/InstanceSocket.cpp", "file", "file name"},
    {"tray/TrayIcons.cpp", "VelkResourceDir()", "file name"},
    {"tray/GuiUi.cpp", "message", "UTF-8: the front end's messages are string-table texts"},
    {"tray/GuiUi.cpp", "title", "UTF-8: box titles are string-table texts"},
    {"tray/GuiUi.cpp", "lines.empty() ? iconTip_ : iconTip_ + \"\\n\" + lines", "UTF-8: VelkTrayStatus builds it so"},
    {"prefs/HelpPopup.cpp", "textFile", "control's pop-up file name, ASCII"},
    {"prefs/HelpPopup.cpp", "helpFolder", "file name"},
    {"prefs/HelpPopup.cpp", "file.read(1 << 20)", "the pop-up files are UTF-8"},
    {"prefs/CVELKPropAccount.cpp", "name", "object name, ASCII"},
    {"prefs/CVELKPropAccount.cpp", "kVelkProductName", "ASCII constant"},
    {"prefs/AccountProblemDialog.cpp", "names[i]", "object name, ASCII"},
    {"prefs/LogViewer.cpp", "path", "file name"},
    {"prefs/JobViewer.cpp", "utf8", "UTF-8: outcome words from the string tables"},
    {"prefs/HelpPages.cpp", "folder", "file name"},
    {"prefs/HelpPages.cpp", "topic", "help page name, ASCII"},
    {"prefs/UiDateTime.cpp", "VelkLanguage()", "language code, ASCII"},
    {"prefs/CVELKPropSchedule.cpp", "name", "object name, ASCII"},
    {"prefs/CVELKPropSchedule.cpp", "dayNames[i]", "object name, ASCII"},
    {"prefs/CVELKPropSchedule.cpp", "lists[i]->objectName().toLatin1() + \"Label\"", "object name, ASCII"},
    {"prefs/CVELKPreferences.cpp", "names[which]", "object name, ASCII"},
    {"prefs/DialogLook.cpp", "name", "icon name, ASCII"},
    {"prefs/DialogLook.cpp", "VelkResourceDir()", "file name"},
    {"prefs/QtTranslations.cpp", "code", "language code, ASCII"},
    {"tray/pvr/ui/CVELKPropPVRChoice.cpp", "error", "UTF-8: the C library's and the VDR's own words"},
    {"tray/pvr/ui/CVELKPropPVRChoice.cpp", "PvrxProbedChannelSummary(found)", "UTF-8: channel names as the VDR lists them"},
};

// Each entry ends with its opening parenthesis, so the argument starts right where the match ends,
// and "QString(" does not also hit "QString::fromUtf8(".
const char* const kDecoders[] = {"QString::fromStdString(", "QString::fromUtf8(", "QString::fromLocal8Bit(",
                                 "QString::fromLatin1(", "QString(", "QLatin1String("};

std::string sourceDir()
{
    const char* dir = std::getenv("VELK_SOURCE_DIR");
    return dir ? dir : ".";
}

// Walks the tree recursively and appends paths relative to root, such as "tray/GuiUi.cpp", because
// that is the form kKnown is compared with. A folder that cannot be opened adds nothing; the count
// of files in the test notices when that empties the list. The order is whatever readdir() gives.
void listSources(const std::string& root, const std::string& relative, std::vector<std::string>* out)
{
    DIR* dir = ::opendir((root + "/" + relative).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative + "/" + name;
        struct stat st {};
        if (::stat((root + "/" + path).c_str(), &st) != 0)
            continue;
        // The length is tested first because size() - 4 is unsigned and would wrap round on a
        // shorter name, which makes compare() throw.
        if (S_ISDIR(st.st_mode))
            listSources(root, path, out);
        else if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".cpp") == 0 || name.compare(name.size() - 2, 2, ".h") == 0))
            out->push_back(path);
    }
    ::closedir(dir);
}

// Text of nothing but blanks gives an empty string; without that case substr() would be called
// with npos and throw.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\n");
    const size_t b = s.find_last_not_of(" \t\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Decoding {
    std::string file;
    // Counted from 1 and used for the failure message; it plays no part in whether the call is
    // allowed.
    int line;
    std::string call;
    std::string argument;
};

// Every decoding call of a file with its whole argument.
std::vector<Decoding> decodings(const std::string& file, const std::string& text)
{
    std::vector<Decoding> out;
    // Each decoder gets its own pass over the text, so the result is grouped by decoder and not in
    // the order of the lines.
    for (const char* decoder : kDecoders) {
        const std::string call = decoder;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            // "QString(" inside a longer name (VelkFromQString() and the like) is another call.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_' ||
                           text[at - 1] == ':'))
                continue;
            // The match already holds the opening parenthesis, so depth starts at 1, and the loop
            // stops one past the closing one, hence end - 1 below. For "QString::fromUtf8(f(a))"
            // the argument starts at 18, the loop leaves end at 23, and the 4 characters "f(a)"
            // remain.
            size_t end = at + call.size();
            int depth = 1;
            bool quoted = false;
            for (; end < text.size() && depth > 0; ++end) {
                const char c = text[end];
                // Parentheses inside a string literal must not change the depth, and an escaped
                // quote does not end the literal. Looking at end - 1 is within the text because
                // the decoder's name stands before it.
                if (c == '"' && text[end - 1] != '\\')
                    quoted = !quoted;
                else if (!quoted && c == '(')
                    ++depth;
                else if (!quoted && c == ')')
                    --depth;
            }
            const std::string argument = trim(text.substr(at + call.size(), end - 1 - (at + call.size())));
            // The two plain constructors are mostly used on literals and QStrings, so they count
            // when bytes are handed over: QString(job.title.c_str()) is kept, QString(name) is
            // dropped. The from... functions are reported whatever their argument.
            const bool plainQString = call == "QString(" || call == "QLatin1String(";
            // A QString made of anything but a std::string's bytes decodes nothing here.
            if (plainQString && argument.find("c_str()") == std::string::npos &&
                argument.find(".data()") == std::string::npos)
                continue;
            const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
            out.push_back({file, line, call, argument});
        }
    }
    return out;
}

// Goes from the general to the particular: literals, then string-table texts, then the rows of
// kKnown. What none of them covers is refused, so a new call fails by default.
bool allowed(const Decoding& d)
{
    if (d.argument.empty() || d.argument[0] == '"')
        return true;  // a literal
    // rfind() with position 0 is a test for the beginning of the argument. It holds for the two
    // decoders that read UTF-8; the same text given to fromLatin1() or fromLocal8Bit() still needs
    // a row.
    if ((d.call == "QString::fromStdString(" || d.call == "QString::fromUtf8(") &&
        (d.argument.rfind("VelkLoadStringUtf8(", 0) == 0 || d.argument.rfind("VelkResultMessageText(", 0) == 0))
        return true;  // the string tables are UTF-8 (a result's message is one with its host)
    for (const Known& k : kKnown)
        if (d.file == k.file && d.argument == k.argument)
            return true;
    return false;
}

TEST(TextBoundary, EveryDecodingIntoQStringHasAKnownEncoding)
{
    const std::string root = sourceDir();
    std::vector<std::string> files;
    listSources(root, "tray", &files);
    listSources(root, "prefs", &files);
    // With a wrong VELK_SOURCE_DIR the list would be empty and the loop below would pass without
    // checking anything, so a minimum number of files is demanded first.
    ASSERT_GT(files.size(), 20u) << "no sources below " << root;
    int seen = 0;
    for (const std::string& file : files) {
        // The header that the other code is sent to for the conversion is exempt from the rule.
        if (file == "prefs/Latin1Text.h")
            continue;
        std::ifstream in(root + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        for (const Decoding& d : decodings(file, text.str())) {
            ++seen;
            EXPECT_TRUE(allowed(d)) << d.file << ":" << d.line << ": " << d.call << d.argument
                                    << ") - the system's 8-bit text goes through VelkFromLatin1 "
                                       "(prefs/Latin1Text.h); another encoding is listed in kKnown";
        }
    }
    // Guards the scanner itself: if decodings() stopped matching, the loop would find nothing to
    // complain about.
    EXPECT_GT(seen, 0) << "the scan found no decoding at all";
}

// Feeds the scanner three calls under a file name that has no row in kKnown. The std::string and
// the c_str() are refused, the string-table text passes, which makes two refusals out of three.
TEST(TextBoundary, TheCheckCatchesStoreTextReadAsUtf8)
{
    // The line that garbled the channel question's title, and its kind.
    const std::string source =
        "m_job->setText(text(63000).arg(QString::fromStdString(m_question.title), when));\n"
        "label->setText(QString(job.title.c_str()));\n"
        "box->setText(QString::fromStdString(VelkLoadStringUtf8(63000)));\n";
    const std::vector<Decoding> found = decodings("tray/pvr/ui/ChannelDialog.cpp", source);
    ASSERT_EQ(found.size(), 3u);
    int refused = 0;
    for (const Decoding& d : found)
        refused += allowed(d) ? 0 : 1;
    EXPECT_EQ(refused, 2);
}

TEST(Latin1Text, ConvertsBothWaysAndKeepsToFixedFields)
{
    // A hex escape runs on over all hex digits that follow it. Here "w" and "r" end it; a letter
    // from a to f in that place would be swallowed and need a split literal.
    const std::string stored = "L\xf6wenzahn, Tatort: Z\xfcrich";
    EXPECT_EQ(VelkFromLatin1(stored), QString::fromUtf8("Löwenzahn, Tatort: Zürich"));
    EXPECT_EQ(VelkLatin1ToUtf8(stored), "Löwenzahn, Tatort: Zürich");
    // The a-umlaut becomes the single byte E4, while the euro sign has no code in ISO-8859-1 and
    // comes out as a question mark.
    EXPECT_EQ(VelkToLatin1(QString::fromUtf8("Gärten der Welt \u20ac")), "G\xe4rten der Welt ?");
    // A record's field without its terminating NUL ends at the field's end.
    char field[4] = {'Z', '\xfc', 'r', 'i'};
    // All 4 bytes are text, so the conversion has to take its limit from the array and not look
    // for a NUL beyond it.
    EXPECT_EQ(VelkFromLatin1(field), QString::fromUtf8("Züri"));
    char shorter[8] = "Z\xfcr";
    // The other way round: the NUL at index 3 ends the text, and the remaining bytes of the 8 must
    // not show up.
    EXPECT_EQ(VelkFromLatin1(shorter), QString::fromUtf8("Zür"));
}

}  // namespace
