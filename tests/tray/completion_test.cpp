// velkforPC's bash completion as bash runs it: the script the build wrote from the command-line
// table, loaded into a real bash and asked as the shell asks (COMP_WORDS, COMP_CWORD); and the
// table itself held against the program: every fixed word it offers is one the command takes,
// and the options it knows are the ones --help describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sync/QRTRegKey.h"
#include "sync/Settings.h"
#include "tests/tray/TerminalTestSupport.h"
#include "tray/commands/CommandLine.h"
#include "tray/pvr/PvrxSettings.h"

namespace {

std::string completionScript() { return velktest::binaryDir() + "/tools/velk-bash-completion/velkforPC"; }

std::string shellQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The words bash would offer for the line; its last word is the one being completed.
std::set<std::string> complete(const std::vector<std::string>& line, const std::string& wordBreaks = "") {
    std::string words;
    for (const std::string& w : line) words += " " + shellQuoted(w);
    std::string script = "source " + shellQuoted(completionScript()) + " || exit 9\n";
    if (!wordBreaks.empty()) script += "COMP_WORDBREAKS=" + shellQuoted(wordBreaks) + "\n";
    script += "COMP_WORDS=(" + words + ")\nCOMP_CWORD=" + std::to_string(line.size() - 1) +
              "\n_velkforPC\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    FILE* pipe = ::popen(("bash --norc --noprofile -c " + shellQuoted(script)).c_str(), "r");
    std::set<std::string> offered;
    if (!pipe) return offered;
    char buffer[512];
    std::string text;
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    std::stringstream ss(text);
    for (std::string w; std::getline(ss, w);)
        if (!w.empty()) offered.insert(w);
    return offered;
}

std::string shown(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

TEST(BashCompletion, OffersOptionsFixedWordsAndSwitchesAsBashAsksForThem) {
    struct Case {
        std::vector<std::string> line;
        std::set<std::string> offered;
    };
    const Case cases[] = {
        {{"velkforPC", "--set-p"}, {"--set-pvr", "--set-priority", "--set-proxy"}},
        {{"velkforPC", "--ver"}, {"--version"}},
        {{"velkforPC", "--set-pvr", ""}, {"sim", "vdr"}},
        {{"velkforPC", "--set-pvr", "s"}, {"sim"}},
        {{"velkforPC", "--set-pvr", "vdr", ""}, {}},  // HOST is free
        {{"velkforPC", "--set-pvr", "sim", ""}, {}},
        {{"velkforPC", "--set-schedule", ""}, {"off", "1h", "2h", "3h", "4h", "5h", "6h", "5min"}},
        {{"velkforPC", "--set-schedule", "2h", "6", "2"}, {"2", "20", "21", "22", "23"}},
        {{"velkforPC", "--set-rolls", "5", "1"}, {"1", "10", "15", "120"}},
        {{"velkforPC", "--set-priority", ""}, {"web", "local"}},
        {{"velkforPC", "--set-quality", ""}, {"SP", "HQ"}},
        {{"velkforPC", "--set-proxy", "o"}, {"off"}},
        {{"velkforPC", "--set-logging", "o"}, {"on", "off"}},
        {{"velkforPC", "--set-account", ""}, {}},
        {{"velkforPC", "--jobs", ""}, {"--all", "--json"}},
        {{"velkforPC", "--jobs", "--all", "--j"}, {"--json"}},
        {{"velkforPC", "--status", "-"}, {"--json"}},
        {{"velkforPC", "--sync-now", "-"}, {}},  // another option would be a usage error
        // "--set-pvr=" as bash splits it by default, and as one word without '=' in the breaks.
        {{"velkforPC", "--set-pvr", "=", ""}, {"sim", "vdr"}},
        {{"velkforPC", "--set-pvr", "=", "v"}, {"vdr"}},
        {{"velkforPC", "--set-rolls", "=", "5", "9"}, {"90"}},
    };
    ASSERT_FALSE(complete({"velkforPC", ""}).empty()) << "no completion at " << completionScript();
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.line) line += w + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(shown(complete(c.line)), shown(c.offered));
    }
    EXPECT_EQ(shown(complete({"velkforPC", "--set-quality=H"}, " \t\n\"'><;|&(:")), "--set-quality=HQ");

    // An empty line offers every option and switch of the table.
    std::set<std::string> all;
    for (const VelkOptionInfo& o : VelkOptionTable()) all.insert(o.name);
    for (const std::string& s : VelkSwitchNames()) all.insert(s);
    EXPECT_EQ(shown(complete({"velkforPC", ""})), shown(all));
}

// Each word the completion offers, given to the program in an otherwise sound line, is taken
// (0, or 1 where the PVR cannot be reached), never refused as bad input (2); a near miss is.
TEST(BashCompletion, EveryOfferedWordIsOneTheCommandTakes) {
    EmptyInstallation inst;
    inst.WriteAccount();  // --set-proxy checks the account through the proxy it sets
    // The 5-minute schedule is offered; the installation allows it here.
    {
        QRTRegKey key;
        ASSERT_TRUE(key.create(HKEY_LOCAL_MACHINE, kVelkScheduleKey));
        ASSERT_TRUE(key.setValue("enable5MinSync", uint32_t{1}));
    }
    // A sound line of each option with fixed words; a word that stands alone or brings its
    // own arguments replaces it.
    const std::map<std::string, std::vector<std::string>> sound = {
        {"--set-schedule", {"1h", "0", "23"}}, {"--set-pvr", {"sim"}},       {"--set-rolls", {"0", "0"}},
        {"--set-priority", {"web"}},           {"--set-quality", {"SP"}},    {"--set-proxy", {"off"}},
        {"--set-logging", {"on"}},
    };
    const std::map<std::string, std::vector<std::string>> whole = {
        {"off", {"off"}}, {"sim", {"sim"}}, {"vdr", {"vdr", "127.0.0.1", "1"}}};
    int words = 0;
    for (const VelkOptionInfo& o : VelkOptionTable()) {
        for (size_t pos = 0; pos < o.values.size(); ++pos) {
            for (const std::string& value : o.values[pos]) {
                SCOPED_TRACE(o.name + " argument " + std::to_string(pos + 1) + " " + value);
                auto line = sound.find(o.name);
                ASSERT_NE(line, sound.end()) << "the test knows no sound line of " << o.name;
                std::vector<std::string> args = line->second;
                args[pos] = value;
                if (pos == 0 && whole.count(value)) args = whole.at(value);
                args.insert(args.begin(), o.name);
                const ProgramRun r = velkforPC(args);
                EXPECT_TRUE(r.status == 0 || (value == "vdr" && r.status == 1)) << r.status << "\n" << r.out << r.err;
                ++words;
            }
        }
    }
    EXPECT_GT(words, 60);

    const std::vector<std::vector<std::string>> nearMisses = {
        {"--set-schedule", "7h", "0", "23"}, {"--set-schedule", "1h", "0", "24"}, {"--set-pvr", "vbr"},
        {"--set-rolls", "2", "0"},           {"--set-priority", "both"},          {"--set-quality", "LP"},
        {"--set-logging", "yes"},
    };
    for (const std::vector<std::string>& args : nearMisses) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(velkforPC(args).status, 2);
    }
}

// The rolls offered are the PVR control page's list, no more and no less.
TEST(BashCompletion, RollsAreThePageList) {
    std::vector<std::string> minutes;
    for (const auto& entry : kPvrxTimingList) minutes.push_back(std::to_string(entry.value / 60));
    for (const VelkOptionInfo& o : VelkOptionTable()) {
        if (o.name != "--set-rolls") continue;
        ASSERT_EQ(o.values.size(), 2u);
        EXPECT_EQ(o.values[0], minutes);
        EXPECT_EQ(o.values[1], minutes);
        return;
    }
    FAIL() << "--set-rolls is not in the table";
}

// The options --help describes are the table's: none missing from the completion, none the
// parse would refuse.
TEST(BashCompletion, HelpDescribesExactlyTheTablesOptions) {
    const ProgramRun help = velkforPC({"--help"});
    ASSERT_EQ(help.status, 0);
    std::set<std::string> described;
    const std::regex option("(^|[ ,;(:|])(--?[a-z][a-z-]*)");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
        described.insert((*it)[2]);
    std::set<std::string> known;
    for (const VelkOptionInfo& o : VelkOptionTable()) known.insert(o.name);
    for (const std::string& s : VelkSwitchNames()) known.insert(s);
    EXPECT_EQ(shown(described), shown(known));
}
