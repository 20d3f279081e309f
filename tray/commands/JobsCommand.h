#pragma once
// `velkforPC --jobs [--all] [--json]`: the stored jobs with what the last recorder run did
// with each (programmed, on the recorder, refused with its code, on an unassigned channel,
// skipped for a conflict with the recording it lost to ...), sorted by start; upcoming ones
// only unless --all. Reads the job store and "seJobOutcome.xml"; changes nothing.
#include <ostream>

// 0 shown; 1 the data folder or the settings cannot be read.
int RunJobsCommand(bool all, bool json, std::ostream& out, std::ostream& err);
