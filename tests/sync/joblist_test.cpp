// The job list file: records from lines, the written format, serials, and what the reader
// keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "sync/CQRTTime.h"
#include "sync/JobList.h"
#include "tests/support/TempRoot.h"

namespace {

// Checks how a job record is split out of one comma-separated line, how a list of jobs is written
// to a file, and which jobs come back when that file is read. The first tests work on strings
// alone. The file tests share a fixture with a temporary folder and a fixed clock, because the
// written header takes its serial from the time and the reader compares job dates with it. They
// write through QRTWriteJobsFile or raw text, then compare bytes or the records from GetJobList.
// The last test covers the list helpers in memory.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is closed and flushed at the end of the statement and the next
// call can read the whole text. Binary mode keeps each CR LF exactly as given.
void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A line of 17 fields as the service would give it.
const char* const kFullLine =
    "\"Das Erste\",12,J100,\"2030-05-01 20:15:00 +0200\",\"2030-05-01 21:45:00 +0200\",rec,"
    "\"Tatort, Teil 1\",1,2,0,3,0,\"Krimi\",\"16:9\",\"20:15\",\"Ein Fall\",\"A. B\"";

// Sets the date texts and the parsed dates together, as the constructor from a line does, so a job
// made here can be compared with one read back. The title holds a comma to make quoting matter,
// and the empty vps and persons give empty columns.
velkJob makeJob(const std::string& uid, const std::string& start, const std::string& end) {
    velkJob job;
    job.channel = "ZDF";
    job.channelID = "7";
    job.uid = uid;
    job.starttime = start;
    job.endtime = end;
    job.action = "rec";
    job.title = "Heute, am Abend";
    job.pq = "1";
    job.quality = "2";
    job.sequence = "0";
    job.priority = "5";
    job.protection = "0";
    job.nature = "News";
    job.format = "4:3";
    job.vps = "";
    job.description = "Nachrichten";
    job.persons = "";
    job.start = QRTParseDateTime(start);
    job.end = QRTParseDateTime(end);
    return job;
}

// The member order counts: path needs root, and useClock refers to clock. Destruction runs in
// reverse, so the scoped clock goes before the clock it points at.
class JobListFile : public ::testing::Test {
protected:
    velktest::TempRoot root;
    velk::ManualClock clock{1893456000};  // 2030-01-01
    velk::ScopedClock useClock{clock};
    std::string path = root.file("jobs.csv");
};

// The comma inside the quoted title must not split the field, or the later columns would move by
// one. The expected dates use the clock time printed in the text: 20:15 +0200 is compared with
// 20:15, not 18:15.
TEST(VelkJob, FullLineFillsEveryColumnAndBothDates) {
    velkJob job(kFullLine);
    EXPECT_EQ(job.channel, "Das Erste");
    EXPECT_EQ(job.channelID, "12");
    EXPECT_EQ(job.uid, "J100");
    EXPECT_EQ(job.starttime, "2030-05-01 20:15:00 +0200");
    EXPECT_EQ(job.action, "rec");
    EXPECT_EQ(job.title, "Tatort, Teil 1");
    EXPECT_EQ(job.priority, "3");
    EXPECT_EQ(job.format, "16:9");
    EXPECT_EQ(job.persons, "A. B");
    EXPECT_EQ(job.start, QRTDate(2030, 5, 1, 20, 15, 0));
    EXPECT_EQ(job.end, QRTDate(2030, 5, 1, 21, 45, 0));
}

// A wrong field count must not leave a half-filled record. The first and the last column are both
// checked, together with the dates, which stay at their default.
TEST(VelkJob, AnyOtherFieldCountLeavesTheRecordEmpty) {
    const std::string full = kFullLine;
    const std::string cases[] = {
        full.substr(0, full.rfind(',')),  // 16 fields
        full + ",extra",                  // 18 fields
        "",
    };
    for (const std::string& line : cases) {
        velkJob job(line);
        EXPECT_TRUE(job.uid.empty()) << line;
        EXPECT_TRUE(job.channel.empty()) << line;
        EXPECT_TRUE(job.persons.empty()) << line;
        EXPECT_EQ(job.start, QRTDate()) << line;
        EXPECT_EQ(job.end, QRTDate()) << line;
    }
}

TEST(VelkJob, EmptyLastColumnStillCountsAsSeventeenFields) {
    std::string line = kFullLine;
    // The +1 keeps the last comma, which opens a 17th, empty field. Without that comma the line
    // would have 16 fields and the record would stay empty.
    line = line.substr(0, line.rfind(',') + 1);  // persons empty: the line ends with a comma
    velkJob job(line);
    EXPECT_EQ(job.uid, "J100");
    EXPECT_EQ(job.persons, "");
}

// Channel, both dates, title, nature, format and description come out quoted, while ids, action
// and numbers stay bare. An empty column is written as nothing at all, not as two quotes, so vps
// shows as two commas in a row and persons as a comma at the end.
TEST(VelkJob, LineOfAJobQuotesTheTextColumnsOnly) {
    velkJob job = makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100");
    EXPECT_EQ(job.ToLine(),
              "\"ZDF\",7,U1,\"2030-02-01 10:00:00 +0100\",\"2030-02-01 11:00:00 +0100\",rec,"
              "\"Heute, am Abend\",1,2,0,5,0,\"News\",\"4:3\",,\"Nachrichten\",");
}

// With no file there yet, the serial is the fixture's clock value. The last header field is the
// number of jobs, here 1.
TEST_F(JobListFile, WrittenFileHasHeaderColumnsAndOneLinePerJob) {
    velkJobList jobs{makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100")};
    ASSERT_TRUE(QRTWriteJobsFile(path.c_str(), &jobs));
    EXPECT_EQ(readAll(path),
              "0,1893456000,csv,1\r\n"
              "channel,channelID,uid,starttime,endtime,action,title,pq,quality,sequence,priority,"
              "protection,nature,format,vps,description,persons\r\n" +
                  jobs[0].ToLine() + "\r\n");
}

TEST_F(JobListFile, RewriteKeepsTheSerialOfTheFileThere) {
    writeAll(path, "0,42,csv,0\r\n");
    velkJobList jobs{makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100")};
    ASSERT_TRUE(QRTWriteJobsFile(path.c_str(), &jobs));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The serial 42 stays although the clock says otherwise, while the count changes from 0 to 1.
    EXPECT_EQ(readAll(path).rfind("0,42,csv,1\r\n", 0), 0u);
}

// A false result does not mean that the file was left alone: the header is still written, with
// count 0 and without the line of column names.
TEST_F(JobListFile, EmptyListWritesOnlyTheHeaderAndReportsFalse) {
    velkJobList jobs;
    EXPECT_FALSE(QRTWriteJobsFile(path.c_str(), &jobs));
    EXPECT_EQ(readAll(path), "0,1893456000,csv,0\r\n");
}

// The writer does not create the missing folder.
TEST_F(JobListFile, UnwritablePathFails) {
    velkJobList jobs{makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100")};
    EXPECT_FALSE(QRTWriteJobsFile(root.file("missing/jobs.csv").c_str(), &jobs));
}

// Both jobs end after the fixture's date, otherwise the reader would drop them. The second has an
// empty title and a comma in persons, the two cases most likely to change the field count.
TEST_F(JobListFile, RoundTripKeepsFutureJobsInOrder) {
    velkJobList jobs{makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100"),
                     makeJob("U2", "2030-03-01 10:00:00 +0100", "2030-03-01 11:00:00 +0100")};
    jobs[1].persons = "X, Y";
    jobs[1].title = "";
    ASSERT_TRUE(QRTWriteJobsFile(path.c_str(), &jobs));
    velkJobList back = GetJobList(path);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].ToLine(), jobs[i].ToLine());
        EXPECT_EQ(back[i].end, jobs[i].end);
    }
}

TEST_F(JobListFile, TextsWithQuotesBackslashesAndCommasReadBackAsWritten) {
    // An inner quote once ended the quoted part: the rest of the line shifted by a field.
    const std::string texts[] = {
        "Der \"Alte\"", "C:\\Filme\\", "\\\"", "\"", "\"\"", "\"a", "a\"", "a\\\\\"b", "Komma, hier",
        "\"a\",\"b\"", "\\", "x\\,y", "\"\"\"x\"\"",
    };
    velkJobList jobs;
    for (const std::string& t : texts) {
        velkJob job = makeJob("U1", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100");
        job.title = job.description = job.persons = t;
        // These columns are bare for plain values. The leading 7 puts a quote from the sample in
        // the middle of the value instead of at its start, and a comma here must not open a new
        // field either.
        job.uid = job.channelID = job.pq = "7" + t;
        jobs.push_back(job);
    }
    ASSERT_TRUE(QRTWriteJobsFile(path.c_str(), &jobs));
    const velkJobList back = GetJobList(path);
    // Checked first because a line that splits into the wrong number of fields is dropped by the
    // reader, and the loop below indexes both lists in step.
    ASSERT_EQ(back.size(), jobs.size()) << readAll(path);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(back[i].title, texts[i]) << jobs[i].ToLine();
        EXPECT_EQ(back[i].description, texts[i]);
        EXPECT_EQ(back[i].persons, texts[i]);
        EXPECT_EQ(back[i].uid, "7" + texts[i]);
        EXPECT_EQ(back[i].channelID, "7" + texts[i]);
        EXPECT_EQ(back[i].pq, "7" + texts[i]);
        EXPECT_EQ(back[i].channel, jobs[i].channel);
        // Writing the record again must give the same line, so escapes do not pile up with each
        // read and write.
        EXPECT_EQ(back[i].ToLine(), jobs[i].ToLine());
    }
}

TEST_F(JobListFile, ReaderDropsPastAndMalformedJobsAndStopsAtCountOrEmptyLine) {
    velkJob past = makeJob("OLD", "2029-12-31 10:00:00 +0100", "2029-12-31 11:00:00 +0100");
    velkJob future = makeJob("NEW", "2030-02-01 10:00:00 +0100", "2030-02-01 11:00:00 +0100");
    std::string line16 = future.ToLine();
    // Persons is empty in this job, so cutting at the last comma removes exactly one field and
    // leaves 16.
    line16 = line16.substr(0, line16.rfind(','));
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> uids;
    } cases[] = {
        {"past and 16-field jobs dropped",
         "0,1,csv,3\r\ncols\r\n" + past.ToLine() + "\r\n" + line16 + "\r\n" + future.ToLine() + "\r\n",
         {"NEW"}},
        {"count limits the rows read",
         "0,1,csv,1\r\ncols\r\n" + future.ToLine() + "\r\n" + future.ToLine() + "\r\n", {"NEW"}},
        {"an empty line ends the rows",
         "0,1,csv,3\r\ncols\r\n" + future.ToLine() + "\r\n\r\n" + future.ToLine() + "\r\n", {"NEW"}},
        {"a header without four fields counts no rows",
         "0,1,csv\r\ncols\r\n" + future.ToLine() + "\r\n", {}},
        {"an empty file", "", {}},
    };
    // Rows share one uid, so the length of the result shows how many were taken. In the first case
    // the good job stands last, which proves that a dropped row does not end the reading.
    for (const Case& c : cases) {
        writeAll(path, c.content);
        velkJobList got = GetJobList(path);
        std::vector<std::string> uids;
        for (const velkJob& j : got) uids.push_back(j.uid);
        EXPECT_EQ(uids, c.uids) << c.what;
    }
}

// The line is written by hand, since doubled quotes are a form the reader must accept whatever
// ToLine produces. The five commas at the end supply the last five empty columns and bring the
// count to 17.
TEST_F(JobListFile, DoubledQuotesInsideAFieldReadAsOneQuote) {
    writeAll(path,
             "0,1,csv,1\r\ncols\r\n\"ZDF\",7,Q1,\"2030-02-01 10:00:00 +0100\","
             "\"2030-02-01 11:00:00 +0100\",rec,\"Die \"\"Show\"\"\",1,2,0,5,0,,,,,\r\n");
    velkJobList got = GetJobList(path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "Die \"Show\"");
}

// To the caller a missing file looks the same as a file without jobs.
TEST_F(JobListFile, MissingFileGivesAnEmptyList) {
    EXPECT_TRUE(GetJobList(root.file("nothing.csv")).empty());
}

// Adding does not look for duplicates, so two records with uid A can stand in one list. Removal
// compares the uid alone, takes out the first match and keeps the order of the rest.
TEST(JobListHelpers, LookUpAddAndRemoveGoByUid) {
    velkJobList jobs;
    velkJob a = makeJob("A", "", ""), b = makeJob("B", "", ""), a2 = makeJob("A", "", "");
    a2.title = "second A";
    EXPECT_FALSE(IsJobInList("A", &jobs));
    EXPECT_TRUE(AddJobToList(a, &jobs));
    EXPECT_TRUE(AddJobToList(b, &jobs));
    EXPECT_TRUE(AddJobToList(a2, &jobs));
    EXPECT_TRUE(IsJobInList("A", &jobs));
    EXPECT_FALSE(IsJobInList("a", &jobs));  // exact match only

    velkJob key;
    key.uid = "A";
    EXPECT_TRUE(RemoveJobFromList(key, &jobs));  // the first A only
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].uid, "B");
    EXPECT_EQ(jobs[1].title, "second A");
    key.uid = "C";
    EXPECT_FALSE(RemoveJobFromList(key, &jobs));

    // Empties the list but leaves the vector itself to its owner. A null list is accepted by the
    // helpers called below: lookup and adding report false.
    DeleteJobList(&jobs);
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(IsJobInList("A", nullptr));
    EXPECT_FALSE(AddJobToList(a, nullptr));
    DeleteJobList(nullptr);
}

}  // namespace
