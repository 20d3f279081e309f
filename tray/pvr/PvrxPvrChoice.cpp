/*
 * Reads, checks, tests and saves the choice between the simulated recorder and a VDR. A probe
 * takes a choice as a value and does not touch the settings, so input can be tested before it is
 * saved. Typed text is meant to pass the host and port checks first, as neither the probe nor the
 * save repeats them. Both kinds of probe deliver the same number and name pairs, which the summary
 * turns into one line.
 */
#include "tray/pvr/PvrxPvrChoice.h"

#include <cstdlib>

#include "engine/sim/SimState.h"
#include "engine/vdr/VdrBackend.h"
#include "sync/QRTRegKey.h"
#include "sync/Settings.h"

namespace {

// The usable channels of the simulated recorder, as its channel list gives them.
bool probeSim(std::vector<PvrxProbedChannel>* found, std::string* error) {
    engine::sim::SimState state;
    if (!engine::sim::LoadSimState(&state, error)) return false;
    if (state.faults.failLists) {
        *error = "the channel list fails";
        return false;
    }
    // The number is the id without its last five decimal digits: 1200345 gives 12. Channels with
    // none of the low five flag bits set are left out.
    for (const auto& c : state.channels)
        if ((c.flags & 0x1F) != 0) found->push_back({c.id / 100000, c.name});
    return true;
}

// The TV channels of a VDR (the ones its engine offers for timers).
bool probeVdr(const std::string& host, uint16_t port, std::vector<PvrxProbedChannel>* found, std::string* error) {
    engine::vdr::VdrBackend vdr(host, port);
    std::vector<engine::vdr::VdrChannel> channels;
    const bool ok = vdr.Channels(&channels, error, true);
    // Closes the connection before the result is looked at, so a failed listing does not leave it
    // open either.
    vdr.client().close();
    if (!ok) return false;
    for (const auto& c : channels)
        if (c.tv()) found->push_back({c.number, c.name});
    return true;
}

}  // namespace

// For the simulated recorder host and port do not count: two such choices are equal whatever they
// hold, matching PvrxPvrChoiceText, which gives "sim" for both.
bool operator==(const PvrxPvrChoice& a, const PvrxPvrChoice& b) {
    if (a.vdr != b.vdr) return false;
    return !a.vdr || (a.host == b.host && a.port == b.port);
}

PvrxPvrChoice PvrxReadPvrChoice() {
    PvrxPvrChoice choice;
    choice.vdr = QRTGetInstallSetting("pvrEngine") == "vdr";
    choice.host = QRTGetInstallSetting("vdrHost");
    // A missing or invalid port text, such as "0" or "70000", leaves the struct's default of 6419
    // in place.
    uint16_t port = 0;
    if (PvrxParsePort(QRTGetInstallSetting("vdrPort"), &port)) choice.port = port;
    return choice;
}

std::string PvrxPvrChoiceText(const PvrxPvrChoice& choice) {
    return choice.vdr ? "vdr " + choice.host + ":" + std::to_string(choice.port) : std::string("sim");
}

// Checks length, first character and character set, not the structure; whether the host exists
// shows only in a probe.
bool PvrxValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || host[0] == '-') return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

bool PvrxParsePort(const std::string& text, uint16_t* port) {
    // At most nine digits keep the value within a 32-bit long, so strtol cannot overflow. Leading
    // zeros pass ("006419" gives 6419), and on failure *port stays untouched.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool PvrxProbePvr(const PvrxPvrChoice& choice, std::vector<PvrxProbedChannel>* found, std::string* error) {
    // Cleared first so that nothing of an earlier probe remains; after a failure `found` is empty.
    found->clear();
    error->clear();
    return choice.vdr ? probeVdr(choice.host, choice.port, found, error) : probeSim(found, error);
}

std::string PvrxProbedChannelSummary(const std::vector<PvrxProbedChannel>& found) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < found.size() && i < kShown; ++i) {
        if (i) text += ", ";
        text += std::to_string(found[i].number) + " " + found[i].name;
    }
    // Eight channels are listed without the dots; a ninth adds them.
    if (found.size() > kShown) text += ", ...";
    return text;
}

bool PvrxSavePvrChoice(const PvrxPvrChoice& choice) {
    QRTRegKey install;
    if (!install.open(HKEY_LOCAL_MACHINE, kVelkInstallKey, true)) install.create(HKEY_LOCAL_MACHINE, kVelkInstallKey);
    bool ok = install.isOpen();
    // The first failed write skips those after it. Saving the simulated recorder leaves the stored
    // host and port alone, so they are still there when a VDR is chosen again.
    if (ok && choice.vdr)
        ok = install.setValue("vdrHost", choice.host) && install.setValue("vdrPort", std::to_string(choice.port));
    if (ok) ok = install.setValue("pvrEngine", std::string(choice.vdr ? "vdr" : "sim"));
    return ok;
}
