#pragma once
// `velkforPC --plan [--all] [--json]`: what the next recorder run would do with the jobs now
// stored, job by job and why (program, keep, skip as already there, delete, skip for a
// conflict with which recording, refuse for an unassigned channel). It runs the job
// processor itself with a plan (tray/pvr/PvrxPlan.h): the recorder's listing is read, but no
// timer is set or deleted, and no store, record-database entry or setting is written. One
// log line says that a plan was shown.
#include <ostream>

// 0 shown; 1 the jobs could not be read (no account, no job store, settings unreadable).
int RunPlanCommand(bool all, bool json, std::ostream& out, std::ostream& err);
