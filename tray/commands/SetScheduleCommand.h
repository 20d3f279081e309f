#pragma once
// `velkforPC --set-schedule INTERVAL START END` and `--set-schedule off`: the schedule page's
// choice from a terminal, for every day of the week. INTERVAL is one of the page's intervals
// (1h ... 6h, and 5min where the installation allows the 5-minute schedule), START and END
// full hours (6, 06 or 6:00). Writes the same flags, page settings and day masks the page
// writes, so the page shows the schedule afterwards: 1h from 6 to 22 is the page's default
// schedule, anything else its custom schedule with all seven days checked. An interval longer
// than the span is shortened as the page shortens it. `off` switches automatic sync off and
// keeps the schedule for later.
#include <iosfwd>
#include <string>
#include <vector>

// 0 saved (what was saved on `out`); 2 bad input, nothing changed; 1 the settings could not
// be written.
int RunSetScheduleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
