// The simulated recorder's state file with its journal. The input: two bytes giving the length
// of a state file's text, that text, then changes (add or remove a timer, set the free disk,
// rename a channel, a torn record at the journal's end). After every change the state read
// back, by this process and by one that never read it, is the state the changes make; a file
// that does not read takes no change and stays as it was; the text form reads back as itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/sim/SimState.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace engine::sim;

namespace {

struct Input {
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
    // Letters and digits only: the engine's texts are UTF-8, which the changes keep to.
    std::string word(size_t most) {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
        std::string w;
        for (size_t n = byte() % (most + 1); n > 0; --n) w += kChars[byte() % (sizeof kChars - 1)];
        return w;
    }
};

void removeIn(const std::string& dir) {
    for (const char* name : {"/simengine.json", "/simengine.journal", "/simengine.lock"}) ::unlink((dir + name).c_str());
}

// A modification time no earlier file of this run had, so no read remembered from before
// can be taken for this one.
void stampUniquely(const std::string& path) {
    static time_t next = 1000000000;
    struct timespec times[2] = {{next, 0}, {next, 0}};
    ++next;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string stateIn(const std::string& dir, bool* ok) {
    SimState s;
    std::string error;
    *ok = LoadSimState(&s, &error, dir);
    return SimStateToJson(s);
}

// The files as a process that never read them finds them: the state file linked (the journal
// is tied to that very file) and the journal copied.
std::string stateFresh(const std::string& dir, const std::string& fresh, bool* ok) {
    removeIn(fresh);
    const std::string journal = velkfuzz::read(dir + "/simengine.journal");
    const bool hasJournal = ::access((dir + "/simengine.journal").c_str(), F_OK) == 0;
    if (hasJournal) {
        ::link((dir + "/simengine.json").c_str(), (fresh + "/simengine.json").c_str());
        velkfuzz::write(fresh + "/simengine.journal", journal);
        stampUniquely(fresh + "/simengine.journal");
    } else {
        velkfuzz::write(fresh + "/simengine.json", velkfuzz::read(dir + "/simengine.json"));
        stampUniquely(fresh + "/simengine.json");
    }
    return stateIn(fresh, ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::string dir = velkfuzz::file("engine");
    static const std::string fresh = velkfuzz::file("engine-fresh");
    static const bool made = ::mkdir(dir.c_str(), 0700) == 0 && ::mkdir(fresh.c_str(), 0700) == 0;
    (void)made;
    const size_t length = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (size - 1);
    const std::string text(reinterpret_cast<const char*>(data) + 2, length);
    Input in{data + 2 + length, data + size};

    removeIn(dir);
    const std::string file = dir + "/simengine.json";
    velkfuzz::write(file + ".new", text);
    ::rename((file + ".new").c_str(), file.c_str());
    stampUniquely(file);

    SimState model;
    std::string error;
    if (!LoadSimState(&model, &error, dir)) {
        // Nothing is written over a file that does not read.
        const bool changed = UpdateSimState([](SimState& s) {
            s.diskFree = 1;
            return true;
        }, &error, dir);
        VELK_FUZZ_CHECK(!changed, velkfuzz::shown(text));
        VELK_FUZZ_CHECK(velkfuzz::read(file) == text, velkfuzz::shown(text));
        return 0;
    }
    SimState round;
    VELK_FUZZ_CHECK(SimStateFromJson(SimStateToJson(model), &round, &error) && SimStateToJson(round) == SimStateToJson(model),
                    velkfuzz::shown(text) + "\n" + error);

    for (int step = 0; in.more() && step < 24; ++step) {
        const uint8_t kind = in.byte() % 5;
        std::function<void(SimState&)> change;
        if (kind == 0) {
            SimItem item;
            item.title = in.word(12);
            item.channelId = 100000 * (1 + in.byte() % 6);
            item.start = engine::DateValue{2030, 1 + in.byte() % 12, 1 + in.byte() % 28, in.byte() % 24, in.byte() % 60, 0};
            item.end = item.start;
            item.end.hour = (item.end.hour + 1) % 24;
            change = [item](SimState& s) {
                SimItem i = item;
                char key[32];
                std::snprintf(key, sizeof key, "SIM%06llu", static_cast<unsigned long long>(s.nextKey++ % 1000000));
                i.key = key;
                s.reservations.push_back(i);
            };
        } else if (kind == 1) {
            const size_t at = in.byte();
            change = [at](SimState& s) {
                if (!s.reservations.empty()) s.reservations.erase(s.reservations.begin() + static_cast<long>(at % s.reservations.size()));
            };
        } else if (kind == 2) {
            uint64_t free = 0;
            for (int i = 0; i < 8; ++i) free = free << 8 | in.byte();
            change = [free](SimState& s) { s.diskFree = free; };
        } else if (kind == 3) {
            const size_t at = in.byte();
            const std::string name = in.word(12);
            change = [at, name](SimState& s) {
                if (!s.channels.empty()) s.channels[at % s.channels.size()].name = name;
            };
        } else {
            // A writer that died in the middle of a record leaves its start behind.
            const std::string journal = dir + "/simengine.journal";
            if (::access(journal.c_str(), F_OK) != 0) continue;
            std::string torn = "R " + std::to_string(in.byte()) + " 0000";
            torn += in.word(6);
            velkfuzz::write(journal, velkfuzz::read(journal) + torn);
        }
        if (change) {
            const bool ok = UpdateSimState([&](SimState& s) {
                change(s);
                return true;
            }, &error, dir);
            VELK_FUZZ_CHECK(ok, velkfuzz::shown(text) + "\nstep " + std::to_string(step) + ": " + error);
            change(model);
        }
        bool read = false;
        const std::string now = stateIn(dir, &read);
        VELK_FUZZ_CHECK(read && now == SimStateToJson(model),
                        velkfuzz::shown(text) + "\nstep " + std::to_string(step) + "\nread:\n" + velkfuzz::shown(now, 3000) +
                            "\nmade:\n" + velkfuzz::shown(SimStateToJson(model), 3000));
    }
    bool read = false;
    const std::string seen = stateFresh(dir, fresh, &read);
    VELK_FUZZ_CHECK(read && seen == SimStateToJson(model),
                    velkfuzz::shown(text) + "\nread afresh:\n" + velkfuzz::shown(seen, 3000) + "\nmade:\n" +
                        velkfuzz::shown(SimStateToJson(model), 3000));
    return 0;
}
