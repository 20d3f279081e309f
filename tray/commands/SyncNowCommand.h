#pragma once
// `velkforPC --sync-now`: one "Sync now" as the tray menu runs it, followed by the PVR job
// processor, without a display. The channel question answers "not assigned" and the
// disk-full notice becomes a log line.
#include <iosfwd>

// While another copy runs (the service, a tray program), the sync is handed to it and its
// answer printed. Exit status: tray/SyncReport.h (0, 1, 3, 5; 1 also when the lock cannot be
// used), or 4 when the running copy could not be reached; the summary goes to `out`,
// "sync failed: <code> (<meaning>)" and what mends it to `err`.
int RunSyncNowCommand(std::ostream& out, std::ostream& err);
