// The job list file and the channel lookup file: a job list written by QRTWriteJobsFile reads
// back to the same jobs, and whole files of any content load.
#include <cstdint>
#include <string>

#include "sync/ChannelLookup.h"
#include "sync/JobList.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string fields(const velkJob& j) {
    return j.channel + "|" + j.channelID + "|" + j.uid + "|" + j.starttime + "|" + j.endtime + "|" + j.action + "|" +
           j.title + "|" + j.pq + "|" + j.quality + "|" + j.sequence + "|" + j.priority + "|" + j.protection + "|" +
           j.nature + "|" + j.format + "|" + j.vps + "|" + j.description + "|" + j.persons;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const std::string path = velkfuzz::file("jobs.csv");
        velkfuzz::write(path, text);
        velkJobList jobs = GetJobList(path);
        // The file has no escape for a line break inside a text; such jobs are left out here.
        bool oneLineEach = true;
        for (const velkJob& j : jobs) oneLineEach = oneLineEach && j.ToLine().find_first_of("\r\n") == std::string::npos;
        const std::string copy = velkfuzz::file("jobs-copy.csv");
        if (oneLineEach && QRTWriteJobsFile(copy.c_str(), &jobs)) {
            // What we wrote reads back as the same jobs.
            velkJobList back = GetJobList(copy);
            VELK_FUZZ_CHECK(back.size() == jobs.size(), velkfuzz::shown(text));
            for (size_t i = 0; i < jobs.size() && i < back.size(); ++i)
                VELK_FUZZ_CHECK(fields(back[i]) == fields(jobs[i]), velkfuzz::shown(text) + "\nwritten: " +
                                                                       velkfuzz::shown(velkfuzz::read(copy)) + "\nread: " +
                                                                       velkfuzz::shown(fields(back[i])));
        }
        DeleteJobList(&jobs);
    } else {
        const std::string path = velkfuzz::file("channels.csv");
        velkfuzz::write(path, text);
        auto table = BuildChannelLookupTable(path);
        if (table) {
            CalcChannel(text.substr(0, 64), table.get());
            ProcessChannelRow(text.substr(0, 200), table.get());
        }
        DeleteChannelLookupMap(table);
        (void)QRTCountChannelCharacters(text.substr(0, 300));
    }
    // Any line as a job line.
    const velkJob job(text.substr(0, text.find('\n')));
    (void)job.ToLine();
    return 0;
}
