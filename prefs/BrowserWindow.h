#pragma once
// The service's pages in a browser window of our own: the browser runs as our child with a
// fresh profile folder, so its exit is the "window closed" event (a browser that hands the
// address to a running instance would exit at once). The address reaches it through a start
// page in that private folder, never on the command line, since it may carry a password.
// Its exit sends WM_BROWSER_CLOSED to the page that opened it, unless the page is gone.
#include <functional>
#include <string>
#include <vector>

class CVELKPropPage;

// Opens the address; false when no browser could be started (logged).
bool VelkOpenBrowserWindow(CVELKPropPage* page, const std::string& address);

// The command of the browser for a start page and a profile folder. Default: the first of
// firefox, chromium, chromium-browser, google-chrome found on PATH with its private-instance
// options, else xdg-open (whose exit says nothing about the window).
using VelkBrowserCommand =
    std::function<std::vector<std::string>(const std::string& startPage, const std::string& profileDir)>;
// Test seam; null restores the default.
void VelkSetBrowserCommand(VelkBrowserCommand command);
std::vector<std::string> VelkDefaultBrowserCommand(const std::string& startPage,
                                                   const std::string& profileDir);
// Browser windows still open (for tests and shut-down).
int VelkOpenBrowserCount();
