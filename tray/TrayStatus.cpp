/*
 * Turns sync and recorder results into sentences in the user's language for notices and the
 * tooltip. Strings are loaded by id through text(), which fills in the placeholders, and
 * VelkCountText() picks the singular or the plural id. The Note methods only remember the latest
 * values. Lines() reads them, lets lastSync() weigh the noted sync against the stored one, and
 * joins the lines for last sync, next sync and last run. The store is read at each call, so a sync
 * written by another process shows up.
 */
#include "tray/TrayStatus.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Strings.h"
#include "prefs/AccountCheck.h"
#include "prefs/Latin1Text.h"
#include "prefs/UiDateTime.h"
#include "sync/SyncRun.h"
#include "sync/XmlStore.h"
#include "tray/pvr/PvrxProcessor.h"

namespace {

// Replaces each "%s" or "%d" of the format, in order, with the next argument.
std::string fill(const std::string& format, const std::vector<std::string>& args) {
    // Arguments go straight to the output and are not scanned again, so a "%s" inside one is
    // copied as it is. A placeholder left when the arguments run out also stays: "%s of %d" with
    // the one argument "a" gives "a of %d".
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
            next < args.size()) {
            out += args[next++];
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string text(int id, const std::vector<std::string>& args = {}) { return fill(VelkLoadStringUtf8(id), args); }

bool singularFor(int n) {
    // French counts 0 and 1 as singular; English, German and Italian only 1.
    return VelkLanguage() == "fr" ? (n == 0 || n == 1) : n == 1;
}

// The recorder's text for a refusal code, without its closing full stop.
std::string refusalText(int code) {
    std::string reason = VelkLatin1ToUtf8(PvrxErrorText(code));
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    // A code without a text, or with one made only of full stops and blanks, falls back to string
    // 63114 with the number in it.
    return reason.empty() ? text(63114, {std::to_string(code)}) : reason;
}

std::string refusedText(const PvrxRunSummary& run) {
    // Three refusals, two for reason A and one for reason B, give the count text followed by ": A
    // (2); B (1)". With a single reason the bracket is left out, as it would repeat the total.
    std::string out = VelkCountText(run.refused, 63106, 63107);
    if (run.refusedCodes.empty()) return out;
    out += ": ";
    bool first = true;
    for (const auto& [code, count] : run.refusedCodes) {
        if (!first) out += "; ";
        first = false;
        out += refusalText(code);
        // Each reason's own count only when there are several reasons.
        if (run.refusedCodes.size() > 1) out += " (" + std::to_string(count) + ")";
    }
    return out;
}

// The store's last attempt: time and result (-1 when the store predates the result).
bool storedSync(time_t* when, int* result) {
    // A missing or unreadable time makes the whole entry unknown, whereas a missing or malformed
    // result only leaves -1.
    std::string textTime, textResult;
    if (GuidexValueFromCommonDB("lastSyncTime", textTime) != 0 || textTime.empty()) return false;
    if (!GuidexReadSyncTimeText(textTime, when)) return false;
    *result = -1;
    if (GuidexValueFromCommonDB("lastSyncResult", textResult) == 0 && !textResult.empty()) {
        char* end = nullptr;
        const long value = std::strtol(textResult.c_str(), &end, 10);
        // The text must be a number to its very end: "12" gives 12, while "12x" keeps -1.
        if (end && *end == '\0') *result = static_cast<int>(value);
    }
    return true;
}

std::string timeText(long t) { return VelkDateTimeText(static_cast<time_t>(t)).toStdString(); }

}  // namespace

std::string VelkCountText(int n, int singularId, int pluralId) {
    return text(singularFor(n) ? singularId : pluralId, {std::to_string(n)});
}

std::string VelkRunCountsText(const PvrxRunSummary& run, bool withUnchanged) {
    std::vector<std::string> parts;
    if (run.programmed > 0) parts.push_back(VelkCountText(run.programmed, 63100, 63101));
    // withUnchanged governs two counts, alreadyProgrammed here and removedByHand below. A run that
    // has only those gives an empty text without it.
    if (withUnchanged && run.alreadyProgrammed > 0) parts.push_back(VelkCountText(run.alreadyProgrammed, 63112, 63113));
    if (run.reAdded > 0) parts.push_back(VelkCountText(run.reAdded, 63123, 63124));
    if (run.deleted > 0) parts.push_back(VelkCountText(run.deleted, 63102, 63103));
    if (run.deletedAgain > 0) parts.push_back(VelkCountText(run.deletedAgain, 63125, 63126));
    if (withUnchanged && run.removedByHand > 0) parts.push_back(VelkCountText(run.removedByHand, 63127, 63128));
    if (run.skippedConflict > 0) parts.push_back(VelkCountText(run.skippedConflict, 63104, 63105));
    if (run.refused > 0) parts.push_back(refusedText(run));
    if (run.unassigned > 0) parts.push_back(VelkCountText(run.unassigned, 63108, 63109));
    if (run.channelGone > 0) parts.push_back(VelkCountText(run.channelGone, 63140, 63141));
    if (run.notReached > 0) parts.push_back(VelkCountText(run.notReached, 63110, 63111));
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

std::string VelkSyncFailedText(int result) {
    return VelkLoadStringUtf8(2066) + " " + VelkResultMessageText(result);
}

void VelkTrayStatus::NoteSync(time_t start, int result) {
    syncNoted_ = true;
    lastSync_ = start;
    lastResult_ = result;
}

void VelkTrayStatus::NoteRun(const PvrxRunSummary& run) {
    // A later run with ran false clears this, so the counts of the run before it leave the tooltip
    // too.
    runKnown_ = run.ran;
    run_ = run;
}

void VelkTrayStatus::NoteNextSync(long when) {
    nextKnown_ = true;
    nextSync_ = when;
}

bool VelkTrayStatus::lastSync(time_t* when, int* result) const {
    bool known = syncNoted_;
    *when = lastSync_;
    *result = lastResult_;
    time_t storedWhen = 0;
    int storedResult = -1;
    // The store's time has whole seconds: a run noted here is at least as new as its own entry.
    if (storedSync(&storedWhen, &storedResult) && (!known || storedWhen > *when)) {
        known = true;
        *when = storedWhen;
        *result = storedResult;
    }
    return known;
}

std::string VelkTrayStatus::Lines(bool* failed) const {
    std::vector<std::string> lines;

    time_t when = 0;
    int result = 0;
    const bool known = lastSync(&when, &result);
    // Only a positive result counts as failed. The -1 of a store without a result gets a line of
    // its own, string 63118, and leaves the icon as after a good sync.
    if (failed) *failed = known && result > 0;
    if (!known)
        lines.push_back(text(63115));
    else if (result == 0)
        lines.push_back(text(63116, {timeText(when)}));
    else if (result < 0)
        lines.push_back(text(63118, {timeText(when)}));
    else
        lines.push_back(text(63117, {timeText(when), VelkResultMessageText(result)}));

    if (nextKnown_) lines.push_back(nextSync_ > 0 ? text(63119, {timeText(nextSync_)}) : text(63120));

    if (runKnown_) {
        std::string counts = VelkRunCountsText(run_, true);
        // A run that went over the store but has nothing to count gets string 63122 in place of an
        // empty list.
        if (counts.empty()) counts = text(63122);
        lines.push_back(text(63121, {counts}));
    }

    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += "\n";
        out += line;
    }
    return out;
}
