#pragma once
// `velkforPC --sync-now`: one "Sync now" as the tray menu runs it, followed by the PVR job
// processor, without a display. The channel question answers "not assigned" and the
// disk-full notice becomes a log line.
#include <iosfwd>

// Exit status: 0 when the sync succeeded; 1 otherwise, with "sync failed: <code> (<meaning>)"
// (or what kept the run from starting) written to `err`.
int RunSyncNowCommand(std::ostream& err);
