#pragma once
// The comma-separated job list file: a header line "0,<serial>,csv,<count>", a column line
// when there are jobs, then one line of 17 fields per job. Lines end with CR LF.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "sync/QRTDate.h"

// One job of the job list, its 17 texts in column order and the two parsed times.
struct velkJob {
    std::string channel;
    std::string channelID;
    std::string uid;  // the key for look-up and removal
    std::string starttime;
    std::string endtime;
    std::string action;
    std::string title;
    std::string pq;
    std::string quality;
    std::string sequence;
    std::string priority;
    std::string protection;
    std::string nature;
    std::string format;
    std::string vps;
    std::string description;
    std::string persons;
    QRTDate start;  // QRTParseDateTime(starttime)
    QRTDate end;    // QRTParseDateTime(endtime)

    velkJob() = default;
    // A job line split with the escaped comma options. Only a line of exactly 17 fields
    // fills the record; any other leaves empty texts and zero dates.
    explicit velkJob(const std::string& line);

    // The job as one line of the file, without the line end.
    std::string ToLine() const;
};

// A job list in file order; it owns its records.
using velkJobList = std::vector<velkJob>;

// The column line, written only when there is at least one job.
extern const char* const kVELKJobListColumns;

// The jobs of the file whose end is later than now; empty when the file cannot be opened.
velkJobList GetJobList(const std::string& path);
// Header (serial 0: the current time in seconds since 1970) and, with jobs, the column line.
// The result is that of the last write.
bool WriteJobListHeader(HANDLE file, const velkJobList* jobs, uint32_t serial);
// Rewrites the file with the jobs, keeping the serial the file had. The result is that of
// the last job line written (false for an empty list, although the header is written).
bool QRTWriteJobsFile(const char* path, const velkJobList* jobs);

bool IsJobInList(const std::string& uid, const velkJobList* jobs);
bool AddJobToList(const velkJob& job, velkJobList* jobs);  // appends; true
// Removes the first job with the same uid; true when one was removed.
bool RemoveJobFromList(const velkJob& job, velkJobList* jobs);
// Drops every record (the list object stays the caller's).
void DeleteJobList(velkJobList* jobs);
