#pragma once
// Lines of a listing matched to the lines of the listing before it. VDR lists its timers in
// the same order every time, so a new listing is mostly the one before with a line added or
// taken out: what was read from an unchanged line is taken over instead of read again.
#include <cstddef>
#include <string>
#include <vector>

namespace engine::vdr {

constexpr size_t kNoLine = static_cast<size_t>(-1);

// For each line of `now`, the index of the same line in `before`, or kNoLine. Each line of
// `before` is matched once at most. Lines in their old order, with one line put in or left out
// here and there, cost a comparison or two each; only where lines moved or more changed at
// one place is `before` indexed.
std::vector<size_t> MatchLines(const std::vector<std::string>& before, const std::vector<std::string>& now);

}  // namespace engine::vdr
