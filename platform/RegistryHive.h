#pragma once
// Internal to the registry: the in-memory form of one hive file and its text format.
//
//   ; comment
//   [Software\\velkforPC\\velkweb] 1734519000        <- key path, '\' doubled; last change
//   "login"="anna"                                  <- REG_SZ (stored with its terminator)
//   "hash"=hex:41,42,43                             <- REG_BINARY
//   "useProxy"=dword:00000001                       <- REG_DWORD
//   "Path"=hex(2):2f,75,00                          <- REG_EXPAND_SZ (also hex(1), hex(4))
//   @="default value"
//
// A hex value line ending in '\' continues on the next line of hex bytes. Text escapes:
// \\ \" \n \r \t \0 \xHH.
// Bad lines are reported and kept as comments, so an admin's typo is not lost on rewrite.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velkreg {

struct Value {
    std::string name;  // as written; compared case-insensitively
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path;  // as written, '\' separated, no leading or trailing '\'
    int64_t modified = 0;
    std::vector<Value> values;
    std::vector<std::string> comments;  // kept verbatim below the values
};

std::string foldCase(const std::string& s);

struct Hive {
    std::vector<std::string> headComments;
    std::map<std::string, Key> keys;  // by foldCase(path); every parent is present too

    Key* find(const std::string& path);
    const Key* find(const std::string& path) const;
    // Adds the key and its missing parents; returns it. created tells whether it was new.
    Key& make(const std::string& path, int64_t now, bool* created = nullptr);
    // Direct sub-keys' names, in order of their folded names.
    std::vector<std::string> children(const std::string& path) const;
    // Removes the key and everything below it; false when it was missing.
    bool erase(const std::string& path);
};

Value* findValue(Key& key, const std::string& name);
const Value* findValue(const Key& key, const std::string& name);

using ProblemSink = std::function<void(int line, const std::string& what)>;

// Parses hive text; bad lines go to problems (may be empty) and are kept as comments.
Hive parse(const std::string& text, const ProblemSink& problems);
std::string serialise(const Hive& hive);

// Checks a key path: names between '\', none empty, none longer than 255 characters.
bool validKeyPath(const std::string& path);
// Removes leading and trailing '\' (a path given as "\Software\x\").
std::string trimKeyPath(const std::string& path);

}  // namespace velkreg
