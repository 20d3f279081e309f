// vorlexctl and velkreg as a user runs them: help on standard output with exit 0, usage
// errors on standard error with their exit code and a hint, the versions, and the hive files
// velkreg names.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Version.h"
#include "tests/support/TempRoot.h"

namespace {

// What one shell run left behind, copied into strings, so it stays valid after a later run
// overwrites the capture files.
struct Outcome {
    // -1 stands for a shell that did not exit normally. The table expects codes from 0 to 2, so -1
    // matches no row.
    int exit = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string and no error. Callers that compare with ""
// therefore accept a missing file as well as an empty one.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `program args` (args quoted by the table) with English texts, streams kept apart.
Outcome run(const velktest::TempRoot& root, const std::string& program, const std::string& args)
{
    // Each run reuses these two names below the root and the redirection truncates them, so runs
    // that share a root must follow one another.
    const std::string out = root.file("stdout"), err = root.file("stderr");
    // The program goes in unquoted, which lets callers put an "env ..." prefix before the path.
    // That also means the paths must hold no blanks. Standard input is /dev/null, so a program
    // that asks a question gets end of file instead of waiting for a terminal.
    const std::string cmd = "LC_ALL=C LANG=C " + program + " " + args + " >" + out + " 2>" + err + " </dev/null";
    Outcome r;
    // system() returns a wait status, not an exit code, so the macros below must unpack it. A
    // program the shell cannot find shows up as exit 127.
    const int status = std::system(cmd.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// One row of the table: the command line and what each stream must show. Output is matched at its
// start, errors anywhere in the text.
struct Case {
    const char* program;  // below the build folder
    const char* args;
    int exit;
    const char* outStarts;  // null: standard output stays empty
    const char* errHolds;   // null: standard error stays empty
};

// The arguments pass through the shell. Single quotes keep '/?' from being expanded as a file
// pattern and keep the one backslash that C++ leaves of each "\\" in a key.
const Case kCases[] = {
    // vorlexctl: help and version on stdout, 0; usage errors on stderr, 2.
    {"tools/vorlexctl/vorlexctl", "--help", 0, "Usage: vorlexctl COMMAND", nullptr},
    {"tools/vorlexctl/vorlexctl", "-h", 0, "Usage: vorlexctl COMMAND", nullptr},
    {"tools/vorlexctl/vorlexctl", "add --help", 0, "Usage: vorlexctl COMMAND", nullptr},
    {"tools/vorlexctl/vorlexctl", "--version", 0, "vorlexctl " VELK_VERSION "\n", nullptr},
    {"tools/vorlexctl/vorlexctl", "", 2, nullptr, "Usage: vorlexctl COMMAND"},
    {"tools/vorlexctl/vorlexctl", "--bogus", 2, nullptr, "vorlexctl: unknown option: --bogus (try --help)"},
    {"tools/vorlexctl/vorlexctl", "bogus", 2, nullptr, "vorlexctl: unknown command: bogus (try --help)"},
    {"tools/vorlexctl/vorlexctl", "--version extra", 2, nullptr, "--version takes no arguments"},
    {"tools/vorlexctl/vorlexctl", "delete", 2, nullptr, "usage: delete ID"},
    {"tools/vorlexctl/vorlexctl", "add 1 'x' 'y' T", 2, nullptr, "bad start time"},
    // velkreg: reg.exe's conventions, /? and --help wherever they stand; errors exit 1.
    {"tools/velkreg/velkreg", "'/?'", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "--help", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "-h", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "query '/?'", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "query --help", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "query 'HKLM\\Software' --help", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "", 1, nullptr, "ERROR: Invalid syntax.\nType \"velkreg /?\" for usage."},
    {"tools/velkreg/velkreg", "bogus", 1, nullptr, "unknown operation \"bogus\""},
    {"tools/velkreg/velkreg", "query", 1, nullptr, "the key is missing"},
    {"tools/velkreg/velkreg", "query 'HKLM\\Software' /bogus", 1, nullptr, "unknown option \"/bogus\""},
    {"tools/velkreg/velkreg", "--version", 0, "velkreg " VELK_VERSION "\n", nullptr},
    {"tools/velkreg/velkreg", "--VERSION", 0, "velkreg " VELK_VERSION "\n", nullptr},
    {"tools/velkreg/velkreg", "--version --help", 0, "Usage: velkreg query KEY", nullptr},
    {"tools/velkreg/velkreg", "--version extra", 1, nullptr, "Invalid syntax: \"extra\"."},
    {"tools/velkreg/velkreg", "--where 'HKLM\\Software'", 1, nullptr, "Invalid syntax: \"HKLM\\Software\"."},
};

}  // namespace

TEST(CliConventions, HelpVersionAndUsageErrors)
{
    velktest::TempRoot root;
    for (const Case& c : kCases) {
        // Names the failing row, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const Outcome r = run(root, velktest::binaryDir() + "/" + c.program, c.args);
        EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
        // rfind with position 0 can match only at the very start. The version rows include the
        // newline, so extra text after the version on that line fails too.
        if (c.outStarts)
            EXPECT_EQ(r.out.rfind(c.outStarts, 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, "");
        // A null errHolds is a check of its own: a successful run must print nothing on standard
        // error.
        if (c.errHolds)
            EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST(CliConventions, VelkregDataMayLookLikeAHelpRequest)
{
    velktest::TempRoot root;
    const std::string velkreg = velktest::binaryDir() + "/tools/velkreg/velkreg";
    // Here -h stands where /d takes its value. A search for help words over all arguments would
    // print the help with exit 0 and store nothing, which the query below would reveal.
    const Outcome add = run(root, velkreg, "add 'HKLM\\Software\\velkforPC\\Test' /v flag /d -h /f");
    ASSERT_EQ(add.exit, 0) << add.out << add.err;
    const Outcome query = run(root, velkreg, "query 'HKLM\\Software\\velkforPC\\Test' /v flag");
    EXPECT_EQ(query.exit, 0) << query.err;
    // The type and the data are parted by four spaces, so this finds the stored value and not the
    // -h of some usage text.
    EXPECT_NE(query.out.find("REG_SZ    -h"), std::string::npos) << query.out;
}

// The files --where names are the ones velkreg itself reads and writes, wherever the
// installation's root and the user's XDG_CONFIG_HOME put them; naming them creates nothing.
TEST(CliConventions, VelkregWhereNamesTheHiveFiles)
{
    velktest::TempRoot root;
    const std::string velkreg = velktest::binaryDir() + "/tools/velkreg/velkreg";
    // Where the two hives belong while the temporary root is in force; the same strings serve for
    // the printed text and for reading the files.
    const std::string machine = root.file("etc/velkforPC/system.reg");
    const std::string user = root.file("home/.config/velkforPC/user.reg");
    const Outcome where = run(root, velkreg, "--where");
    EXPECT_EQ(where.exit, 0) << where.err;
    EXPECT_EQ(where.out, "HKEY_LOCAL_MACHINE    " + machine + "\nHKEY_CURRENT_USER    " + user + "\n");
    EXPECT_EQ(where.err, "");
    // Must come before the add commands below, which do write this file.
    EXPECT_EQ(slurp(machine), "") << "--where wrote a hive";

    // Real writes show that the printed paths are the ones in use. Each hive gets a different
    // value, so swapped files would fail the searches below.
    ASSERT_EQ(run(root, velkreg, "add 'HKLM\\Software\\velkforPC\\Test' /v m /d machine-value /f").exit, 0);
    ASSERT_EQ(run(root, velkreg, "add 'HKCU\\Software\\velkforPC\\Test' /v u /d user-value /f").exit, 0);
    EXPECT_NE(slurp(machine).find("machine-value"), std::string::npos);
    EXPECT_NE(slurp(user).find("user-value"), std::string::npos);

    // Without a root: the system's place for the machine, XDG_CONFIG_HOME for the user.
    const std::string config = root.file("xdg");
    // env changes the variables for this one child only. Nothing but --where runs without the
    // root, because an add to HKLM would then aim at the real /etc.
    const Outcome plain = run(root, "env -u VELKFORPC_ROOT XDG_CONFIG_HOME=" + config + " " + velkreg, "--where");
    EXPECT_EQ(plain.exit, 0) << plain.err;
    EXPECT_EQ(plain.out, "HKEY_LOCAL_MACHINE    /etc/velkforPC/system.reg\nHKEY_CURRENT_USER    " + config +
                             "/velkforPC/user.reg\n");
    EXPECT_EQ(slurp(config + "/velkforPC/user.reg"), "");
}

// Every language's help names both new operations.
TEST(CliConventions, VelkregHelpNamesWhereAndVersionInEveryLanguage)
{
    velktest::TempRoot root;
    const std::string velkreg = velktest::binaryDir() + "/tools/velkreg/velkreg";
    // run() sets LC_ALL=C first, but the inner env is applied later and wins, so each language
    // reaches the program.
    for (const char* lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8"}) {
        SCOPED_TRACE(lang);
        const Outcome help = run(root, std::string("env LC_ALL=") + lang + " LANG=" + lang + " " + velkreg, "'/?'");
        EXPECT_EQ(help.exit, 0);
        // These pieces are the same in every language: the syntax lines up to their newline, and
        // the option column with its padding, which a mention in running text would not match.
        for (const char* line : {" velkreg --where\n", " velkreg --version\n", "  --where    ", "  --version  "})
            EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
    }
}
