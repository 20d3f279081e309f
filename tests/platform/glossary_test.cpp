// Every string table of a language keeps to the terms its glossary chose: a word listed
// there as "not this one" may appear in no line of any table of that language, whichever
// area file the line is in.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rule {
    std::string term;
    std::vector<std::string> avoid;
};

std::string stringsDir()
{
    const char* src = std::getenv("VELK_SOURCE_DIR");
    return std::string(src ? src : ".") + "/res/strings";
}

std::string lower(std::string s)
{
    // ASCII only; the glossaries write their words as the tables do.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::vector<Rule> readGlossary(const std::string& path)
{
    std::vector<Rule> rules;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        rules.push_back({line.substr(0, tab), split(line.substr(tab + 1), '|')});
    }
    return rules;
}

std::vector<std::string> filesEndingIn(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A letter of a word: ASCII letters and every byte of a UTF-8 sequence (umlauts, accents).
bool wordByte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// The word occurs as a whole word (not inside a longer one).
bool containsWord(const std::string& text, const std::string& word)
{
    const std::string t = lower(text);
    const std::string w = lower(word);
    for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
        // Command-line options ("--set-account") are names, not prose.
        size_t token = at;
        while (token > 0 && (std::isalnum(static_cast<unsigned char>(t[token - 1])) || t[token - 1] == '-'))
            --token;
        const bool option = t.compare(token, 2, "--") == 0 && token < at;
        const bool startOk = !option && (at == 0 || !wordByte(static_cast<unsigned char>(t[at - 1])) ||
                                         !wordByte(static_cast<unsigned char>(w.front())));
        const size_t end = at + w.size();
        const bool endOk = end >= t.size() || !wordByte(static_cast<unsigned char>(t[end])) || !wordByte(static_cast<unsigned char>(w.back()));
        if (startOk && endOk)
            return true;
    }
    return false;
}

// "file:line: text" for every table line of the language that uses an avoided word.
std::vector<std::string> violations(const std::string& dir, const std::string& lang, const std::vector<Rule>& rules)
{
    std::vector<std::string> found;
    for (const std::string& name : filesEndingIn(dir, "." + lang + ".tsv")) {
        std::ifstream in(dir + "/" + name);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto tab = line.find('\t');
            const std::string text = tab == std::string::npos ? line : line.substr(tab + 1);
            for (const Rule& rule : rules)
                for (const std::string& word : rule.avoid)
                    if (containsWord(text, word))
                        found.push_back(name + ":" + std::to_string(number) + ": \"" + word + "\" (say \"" + rule.term + "\"): " + text);
        }
    }
    return found;
}

}  // namespace

TEST(Glossary, WholeWordMatching)
{
    const struct {
        const char* text;
        const char* word;
        bool hit;
    } cases[] = {
        {"velk Webseite", "Webseite", true},
        {"Letzter Abgleich", "abgleich", true},
        {"Jetzt abgleichen", "Abgleich", false},  // a longer word; listed on its own
        {"dernière synchro", "synchro", true},
        {"Dernière synchronisation", "synchro", false},
        {"Bevorzugte velk-Website", "Web-Site", false},
        {"Qualität (Web-Site)", "Web-Site", true},
        {"Qualität der Web-Aufnahmen", "Web-Site", false},
        {"Ungültige Syntax: unbekannte Option", "Optionen", false},
        {"Führen Sie \"velkforPC --set-account LOGIN\" aus", "Account", false},
        {"Ihr Account ist gesperrt", "Account", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsWord(c.text, c.word), c.hit) << c.text << " / " << c.word;
}

TEST(Glossary, FlagsAListedSynonymInAnyAreaFile)
{
    // A table of its own in a temporary folder: a new area file counts like the old ones.
    char folder[] = "/tmp/velk-glossary-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/a.de.tsv") << "1\tJetzt synchronisieren\n";
    std::ofstream(dir + "/zz-new.de.tsv") << "2\tLetzter Abgleich\n3\tvelk-Website\n";
    std::ofstream(dir + "/zz-new.en.tsv") << "2\tLast Abgleich\n";
    const std::vector<Rule> rules = {{"Synchronisation", {"Abgleich"}}, {"Website", {"Webseite"}}};
    const auto found = violations(dir, "de", rules);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("zz-new.de.tsv:1:", 0), 0u) << found[0];
    for (const char* n : {"a.de.tsv", "zz-new.de.tsv", "zz-new.en.tsv"})
        std::remove((dir + "/" + n).c_str());
    ::rmdir(folder);
}

TEST(Glossary, EveryLanguageKeepsToItsTerms)
{
    const std::string dir = stringsDir();
    for (const std::string lang : {"en", "de", "fr", "it"}) {
        const auto rules = readGlossary(dir + "/glossary." + lang + ".txt");
        EXPECT_FALSE(rules.empty()) << "no glossary for " << lang;
        ASSERT_FALSE(filesEndingIn(dir, "." + lang + ".tsv").empty()) << "no tables for " << lang;
        for (const std::string& v : violations(dir, lang, rules))
            ADD_FAILURE() << v;
    }
}
