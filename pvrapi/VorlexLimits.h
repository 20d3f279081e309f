#pragma once
// The three waiting limits of the library, in one place. VORLEX_TIME_SCALE (a factor, e.g.
// "0.01") scales all three for tests; it is read at every use.
#include <chrono>

std::chrono::milliseconds VorlexStartLimit();    // worker start-up: 30000 ms
std::chrono::milliseconds VorlexRequestLimit();  // one request: 15000 ms
std::chrono::milliseconds VorlexEndLimit();      // worker end after the quit message: 3000 ms
