#pragma once
// Our own data in a VDR timer's aux field. VDR keeps that text with the timer (also when the
// user edits the timer) and plugins keep their data there as elements of their own name, one
// after the other; ours is
//   <velkforpc><uid>JOB</uid></velkforpc>
// with '&', '<', '>' and control bytes of the job's uid written as XML character references.
// Other plugins' elements are never changed.
#include <string>

namespace engine::vdr {

inline constexpr const char* kVdrAuxElement = "velkforpc";

// The uid in our element of aux; empty when there is none (or it cannot be read).
std::string JobIdFromAux(const std::string& aux);
// aux with our element holding uid: an element of ours already there is replaced in place, else
// ours is appended; an empty uid removes ours. Everything else in aux stays as it is.
std::string AuxWithJobId(const std::string& aux, const std::string& uid);

}  // namespace engine::vdr
