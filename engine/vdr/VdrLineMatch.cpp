/*
 * Pairs the lines of a new listing with equal lines of an earlier one, using an earlier line at
 * most once; a line without a partner keeps kNoLine. Both lists are walked in step while they
 * differ by single lines, and a hash index is built only when that fails.
 */
#include "engine/vdr/VdrLineMatch.h"

#include <string_view>
#include <unordered_map>

namespace engine::vdr {

std::vector<size_t> MatchLines(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    std::vector<size_t> match(now.size(), kNoLine);
    std::vector<char> taken(before.size(), 0);
    auto take = [&](size_t i, size_t at) {
        match[i] = at;
        taken[at] = 1;
    };
    // Until the index is made, the lines of `before` from `next` on are all free, and those
    // before it are matched or in `skipped`.
    size_t next = 0;
    std::vector<size_t> skipped;
    // The keys view the strings in before, which must stay unchanged; equal lines keep separate
    // entries.
    std::unordered_multimap<std::string_view, size_t> index;
    bool indexed = false;
    for (size_t i = 0; i < now.size(); ++i) {
        const std::string& line = now[i];
        // The taken check matters once indexed: next may then land on a line already matched.
        if (next < before.size() && !taken[next] && before[next] == line) {
            take(i, next++);
            continue;
        }
        if (!indexed) {
            if (next + 1 < before.size() && before[next + 1] == line) {  // one line left out
                skipped.push_back(next);
                take(i, next + 1);
                next += 2;
                continue;
            }
            bool found = false;
            for (size_t k = 0; k < skipped.size() && !found; ++k) {
                if (before[skipped[k]] != line) continue;
                take(i, skipped[k]);
                skipped.erase(skipped.begin() + static_cast<long>(k));
                found = true;
            }
            if (found) continue;
            if (next >= before.size() && skipped.empty()) continue;  // nothing left: a new line
            // With before A, B and now A, X, B, X stays unmatched and next still points at B.
            if (next < before.size() && i + 1 < now.size() && before[next] == now[i + 1]) continue;  // one put in
            index.reserve(before.size());
            for (size_t k = 0; k < before.size(); ++k) index.emplace(before[k], k);
            indexed = true;
        }
        auto range = index.equal_range(line);
        for (auto it = range.first; it != range.second; ++it) {
            if (taken[it->second]) continue;
            take(i, it->second);
            // Continuing behind the match lets a moved block's following lines pair without
            // lookups.
            next = it->second + 1;
            break;
        }
    }
    return match;
}

}  // namespace engine::vdr
