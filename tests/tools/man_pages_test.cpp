// The man pages the build made, held against the programs: each names exactly the options
// its program's help lists (the extra sections may mention no option the program lacks), carries
// the program's version, is what the gzip'd copy for the installation holds, and man(1) reads
// it without a warning.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/Version.h"
#include "tests/support/TempRoot.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Standard output of a shell command line; *status its exit status.
std::string output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return text;
}

// The page's text as a reader sees its words: troff's escapes of '-' and '\' undone, fonts dropped.
std::string readable(const std::string& troff) {
    std::string out;
    for (size_t i = 0; i < troff.size(); ++i) {
        if (troff[i] != '\\' || i + 1 >= troff.size()) {
            out += troff[i];
            continue;
        }
        const char next = troff[i + 1];
        if (next == '-') {
            out += '-';
            ++i;
        } else if (next == 'e') {
            out += '\\';
            ++i;
        } else if (next == 'f' && i + 2 < troff.size()) {
            i += 2;
        } else if (next == '&' || next == ',' || next == '/' || next == ':') {
            ++i;  // zero-width marks
        } else {
            out += troff[i];
        }
    }
    return out;
}

// "--name" and "-h" words (and velkreg's "/v" ones) that stand as words, not inside one.
std::set<std::string> optionsIn(const std::string& text, bool slashOptions) {
    std::set<std::string> found;
    const std::regex dash("(^|[\\s,;(|\\[])(--?[a-zA-Z][a-zA-Z0-9-]*)");
    for (std::sregex_iterator it(text.begin(), text.end(), dash), end; it != end; ++it) found.insert((*it)[2]);
    if (slashOptions) {
        const std::regex slash("(^|[\\s,;(|\\[])(/[a-z?]{1,2})(?=[\\s\\],;|]|$)");
        for (std::sregex_iterator it(text.begin(), text.end(), slash), end; it != end; ++it) found.insert((*it)[2]);
    }
    return found;
}

std::string shown(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

struct Page {
    const char* name;
    const char* program;  // below the build folder
    bool slashOptions;
};
const Page kPages[] = {
    {"velkforPC", "tray/velkforPC", false},
    {"vorlexctl", "tools/vorlexctl/vorlexctl", false},
    {"velkreg", "tools/velkreg/velkreg", true},
    {"velk-service-sim", "tools/velk-service-sim/velk-service-sim", false},
};

std::string pagePath(const Page& p) { return velktest::binaryDir() + "/res/man/" + p.name + ".1"; }

}  // namespace

TEST(ManPages, NameExactlyTheOptionsOfTheProgramsHelp) {
    velktest::TempRoot root;
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.name);
        int status = -1;
        const std::string help =
            output("LC_ALL=C LANG=C " + velktest::binaryDir() + "/" + p.program + " --help </dev/null", &status);
        ASSERT_EQ(status, 0) << help;
        const std::string page = slurp(pagePath(p));
        ASSERT_FALSE(page.empty()) << "no page at " << pagePath(p);
        const std::set<std::string> inHelp = optionsIn(help, p.slashOptions);
        EXPECT_GT(inHelp.size(), 3u) << help;
        EXPECT_EQ(shown(optionsIn(readable(page), p.slashOptions)), shown(inHelp));
    }
}

TEST(ManPages, CarryTheVersionAndANameLineOfTheirOwn) {
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.name);
        const std::string page = readable(slurp(pagePath(p)));
        EXPECT_NE(page.find(std::string(p.name) + " " VELK_VERSION), std::string::npos) << page.substr(0, 300);
        // help2man's stand-in ("manual page for ...") tells a reader of whatis(1) nothing.
        EXPECT_EQ(page.find("manual page for"), std::string::npos);
        const std::string name = page.substr(page.find(".SH NAME"), 200);
        EXPECT_EQ(name.find(std::string(".SH NAME\n") + p.name + " - "), 0u) << name;
    }
}

TEST(ManPages, TheInstalledCopyIsThePageAndManReadsItWithoutWarnings) {
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.name);
        int status = -1;
        EXPECT_EQ(output("gzip -dc " + pagePath(p) + ".gz", &status), slurp(pagePath(p)));
        EXPECT_EQ(status, 0);
        // As Debian's checks run it: every warning of groff is printed on standard error.
        const std::string warnings =
            output("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + pagePath(p) +
                       " 2>&1 >/dev/null",
                   &status);
        if (status == 127) GTEST_SKIP() << "man(1) is not installed";
        EXPECT_EQ(warnings, "");
        EXPECT_EQ(status, 0);
    }
}
