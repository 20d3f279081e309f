#pragma once
// "velk website" and the update site: the address in the desktop's browser (xdg-open), and
// whether a browser could be started at all, so the user hears of it when none is.
#include <chrono>
#include <string>

// Starts xdg-open with the address ("http://" put in front unless it has a scheme) and waits
// up to `bound` for it: an opener that ends with an error within that time, or that cannot
// be started, means no browser came up (false, `error` says why). One still running after
// the bound is left to run (a browser in the foreground); that counts as started.
bool VelkOpenWebAddress(const std::string& address, std::chrono::milliseconds bound, std::string* error = nullptr);
