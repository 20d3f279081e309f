#include "sync/JobList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/CStringParser.h"
#include "sync/FileHelpers.h"

const char* const kVELKJobListColumns =
    "channel,channelID,uid,starttime,endtime,action,title,pq,quality,sequence,priority,"
    "protection,nature,format,vps,description,persons";

namespace {

constexpr int kJobFields = 17;

// The decimal value of field 4 of a header line of exactly four fields, else 0.
long countFromHeader(const std::string& line) {
    CStringParser parser;
    if (parser.Parse(line, kCommaOptions) != 4) return 0;
    return std::strtol(parser.GetAt(3), nullptr, 10);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// A text as GetJobList reads it back: the reader turns every "" of a line into \" before it
// splits the line with the escaped comma options. So a quote is written doubled, with the
// backslashes before it doubled too (they end up before an escaped quote), and backslashes
// before the closing quote are doubled. A text of quotes alone goes without the enclosing
// quotes, which would pair with its own.
std::string quoted(const std::string& text) {
    if (text.empty()) return std::string();
    const bool onlyQuotes = text.find_first_not_of('"') == std::string::npos;
    std::string out = onlyQuotes ? "" : "\"";
    size_t run = 0;
    for (char c : text) {
        if (c == '\\') {
            ++run;
            continue;
        }
        out.append(c == '"' ? 2 * run : run, '\\');
        run = 0;
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    out.append(2 * run, '\\');
    return onlyQuotes ? out : out + "\"";
}

// A column written bare keeps its bare form unless its text would split or shift the line.
std::string bare(const std::string& text) {
    return text.find_first_of(",\"\\") == std::string::npos ? text : quoted(text);
}

bool writeText(HANDLE file, const std::string& text) {
    return QRTWriteFileData(file, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

velkJob::velkJob(const std::string& line) {
    CStringParser parser;
    if (parser.Parse(line, kEscapedCommaOptions) != kJobFields) return;
    std::string* texts[kJobFields] = {&channel,  &channelID,   &uid,         &starttime, &endtime,
                                      &action,   &title,       &pq,          &quality,   &sequence,
                                      &priority, &protection,  &nature,      &format,    &vps,
                                      &description, &persons};
    for (int i = 0; i < kJobFields; ++i) *texts[i] = parser.GetAt(i);
    start = QRTParseDateTime(starttime);
    end = QRTParseDateTime(endtime);
}

std::string velkJob::ToLine() const {
    // Quoted or not by column, as readers of the file expect. Quotes, backslashes and commas
    // inside a text are escaped, so that every job reads back as it was written.
    std::string line;
    line += quoted(channel) + ",";
    line += bare(channelID) + ",";
    line += bare(uid) + ",";
    line += quoted(starttime) + ",";
    line += quoted(endtime) + ",";
    line += bare(action) + ",";
    line += quoted(title) + ",";
    line += bare(pq) + ",";
    line += bare(quality) + ",";
    line += bare(sequence) + ",";
    line += bare(priority) + ",";
    line += bare(protection) + ",";
    line += quoted(nature) + ",";
    line += quoted(format) + ",";
    line += quoted(vps) + ",";
    line += quoted(description) + ",";
    line += quoted(persons);
    return line;
}

velkJobList GetJobList(const std::string& path) {
    velkJobList jobs;
    CFile file;
    if (!QRTOpenFileForReading(path.c_str(), file)) return jobs;
    const QRTDate now = QRTDate::GetCurrentTime();
    long count = countFromHeader(QRTReadLineFromFile(file));
    QRTReadLineFromFile(file);  // the column line
    for (long i = 0; i < count; ++i) {
        std::string line = QRTReadLineFromFile(file);
        if (line.empty()) break;
        velkJob job(replaceAll(line, "\"\"", "\\\""));
        if (job.end > now) jobs.push_back(std::move(job));
    }
    QRTCloseFile(file);
    return jobs;
}

bool WriteJobListHeader(HANDLE file, const velkJobList* jobs, uint32_t serial) {
    long number = serial ? static_cast<long>(serial) : static_cast<long>(velk::ClockNow());
    size_t count = jobs ? jobs->size() : 0;
    char header[64];
    std::snprintf(header, sizeof header, "0,%ld,csv,%ld\r\n", number, static_cast<long>(count));
    bool ok = writeText(file, header);
    if (count > 0) ok = writeText(file, std::string(kVELKJobListColumns) + "\r\n");
    return ok;
}

bool QRTWriteJobsFile(const char* path, const velkJobList* jobs) {
    if (!path) return false;
    uint32_t serial = QRTGetVersionFromFile(path);
    HANDLE file = QRTOpenFileForWriting(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    WriteJobListHeader(file, jobs, serial);
    bool ok = false;
    if (jobs)
        for (const velkJob& job : *jobs) ok = writeText(file, job.ToLine() + "\r\n");
    QRTCloseFile(file);
    return ok;
}

bool IsJobInList(const std::string& uid, const velkJobList* jobs) {
    if (!jobs) return false;
    return std::any_of(jobs->begin(), jobs->end(),
                       [&](const velkJob& job) { return job.uid == uid; });
}

bool AddJobToList(const velkJob& job, velkJobList* jobs) {
    if (!jobs) return false;
    jobs->push_back(job);
    return true;
}

bool RemoveJobFromList(const velkJob& job, velkJobList* jobs) {
    if (!jobs) return false;
    auto it = std::find_if(jobs->begin(), jobs->end(),
                           [&](const velkJob& other) { return other.uid == job.uid; });
    if (it == jobs->end()) return false;
    jobs->erase(it);
    return true;
}

void DeleteJobList(velkJobList* jobs) {
    if (jobs) jobs->clear();
}
