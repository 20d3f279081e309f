/*
 * Exercises the file helpers on real files below a temporary root that each test gets for itself.
 * The fixture writes its input through a plain stream and reads results back with
 * VelkReadWholeFile, so the handle functions are not used to check themselves. An open handle
 * carries a lock until it is closed, so the order of opening and closing inside a test decides
 * which later calls may succeed. Modes, groups and link types are read from the file system
 * directly, and the last test combines names, ages and locks to decide which leftover temporary
 * files go.
 */
#include "sync/FileHelpers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempRoot.h"

namespace {

class FileHelpers : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return root.file(name); }
    // Binary, so \r\n and zero bytes arrive unchanged. The stream closes within the statement and
    // holds nothing open when the helper under test runs.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) {
        std::string s;
        // The result is dropped, so an empty string alone does not prove that a file exists;
        // CreateNewMakesTheSevenFilesEmpty checks that separately.
        VelkReadWholeFile(path(name), &s);
        return s;
    }
    velktest::TempRoot root;
};

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the setgid
// bit, which the check for 02770 needs. A path that cannot be read gives 0.
mode_t modeOf(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST_F(FileHelpers, ExistenceAndFolders) {
    EXPECT_TRUE(QRTCheckFilePath(root.path().c_str())) << "a folder counts";
    EXPECT_FALSE(QRTCheckFilePath(path("nothing").c_str()));
    EXPECT_FALSE(QRTCheckFilePath(""));
    // With false the call only asks; the next line checks that it created nothing.
    EXPECT_FALSE(QRTCheckDirPath(path("d").c_str(), false));
    EXPECT_FALSE(QRTCheckFilePath(path("d").c_str()));
    // With true the result means "created just now", which is why the same call on the existing
    // folder returns false further down.
    EXPECT_TRUE(QRTCheckDirPath(path("d").c_str(), true));
    EXPECT_EQ(modeOf(path("d")), 02770u) << "setgid, group-writable whatever the umask";
    write("d/keep", "x");
    EXPECT_FALSE(QRTCheckDirPath(path("d").c_str(), true)) << "exists already";
    EXPECT_EQ(read("d/keep"), "x");
    EXPECT_FALSE(QRTCheckDirPath(path("a/b").c_str(), true)) << "one level only";
}

TEST_F(FileHelpers, CreatedFilesAreWritableForTheClientsGroup) {
    ::umask(077);
    ASSERT_TRUE(QRTCheckDirPath(path("data").c_str(), true));
    // Give the folder another group: new files must take it.
    struct group* users = ::getgrnam("users");
    // Not every system has a "users" group; the process's own group then stands in. Changing to a
    // group the process does not belong to needs privilege.
    gid_t gid = users ? users->gr_gid : ::getegid();
    // The uid -1 leaves the owner as it is and changes only the group.
    ASSERT_EQ(::chown(path("data").c_str(), static_cast<uid_t>(-1), gid), 0);
    HANDLE h = QRTOpenFileForWriting(path("data/w.xml").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    QRTCloseFile(h);
    h = QRTOpenFileForAppendingAndShare(path("data/velkforPC.log").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    QRTCloseFile(h);
    ASSERT_TRUE(QRTWriteGuidexFile(path("data/g.csv").c_str(), "abc", 3));
    for (const char* f : {"data/w.xml", "data/velkforPC.log", "data/g.csv"}) {
        SCOPED_TRACE(f);
        // Under the umask 077 set above, a file created with 0660 would end up as 0660 & ~077 =
        // 0600. The full 0660 shows that the helpers do not leave the mode to the umask.
        EXPECT_EQ(modeOf(path(f)), 0660u);
        struct stat st;
        ASSERT_EQ(::stat(path(f).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, gid);
    }
    ::umask(022);
}

TEST_F(FileHelpers, SymbolicLinksAreNotFollowed) {
    write("target", "precious");
    ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(QRTOpenFileForWriting(path("link").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(QRTOpenFileForAppendingAndShare(path("link").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(QRTWriteGuidexFile(path("link").c_str(), "x", 1));
    EXPECT_EQ(QRTOpenFileForReading(path("link").c_str()), INVALID_HANDLE_VALUE);
    CFile f;
    // The CFile overload reports failure as 0, not as INVALID_HANDLE_VALUE.
    EXPECT_EQ(QRTOpenFileForReading(path("link").c_str(), f), 0);
    EXPECT_EQ(QRTContentOfFileAtPath(path("link").c_str()), "");
    // Comes after all the refused opens: a writer that followed the link would have emptied or
    // changed the target by now.
    EXPECT_EQ(read("target"), "precious");
    EXPECT_TRUE(QRTDeleteFile(path("link").c_str())) << "removes the link itself";
    EXPECT_EQ(read("target"), "precious");
    // A planted link among the data files is replaced, its target left alone.
    ASSERT_EQ(::symlink(path("target").c_str(), path("jobs.xml").c_str()), 0);
    QRTFileCreateNew(root.path().c_str());
    EXPECT_EQ(read("target"), "precious");
    struct stat st;
    // Must be lstat: stat would follow a link that was still there and report the regular file
    // behind it.
    ASSERT_EQ(::lstat(path("jobs.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileHelpers, OnlyRegularFilesOpen) {
    // A FIFO planted among the data files must neither hang nor be taken for a file.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    // A plain blocking open of a FIFO for reading waits until a writer comes, so a mistake here
    // shows as a hanging test, not as a failed check.
    EXPECT_EQ(QRTOpenFileForReading(path("fifo").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(QRTOpenFileForAppendingAndShare(path("fifo").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(QRTContentOfFileAtPath(path("fifo").c_str()), "");
    EXPECT_EQ(QRTGetVersionFromFile(path("fifo").c_str()), 0u);
    // The system lets a folder be opened read-only, so the helper has to check the type itself.
    EXPECT_EQ(QRTOpenFileForReading(root.path().c_str()), INVALID_HANDLE_VALUE) << "a folder";
    CFile f;
    EXPECT_EQ(QRTOpenFileForReading(root.path().c_str(), f), 0);
}

TEST_F(FileHelpers, WritingReplacesAppendingAdds) {
    HANDLE h = QRTOpenFileForWriting(path("f").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(QRTWriteFileData(h, "one\r\n", 5));
    QRTCloseFile(h);
    h = QRTOpenFileForAppendingAndShare(path("f").c_str());
    EXPECT_TRUE(QRTWriteFileData(h, "two\r\n", 5));
    QRTCloseFile(h);
    EXPECT_EQ(read("f"), "one\r\ntwo\r\n");
    // Nothing is written through this handle: opening alone must drop the old content.
    h = QRTOpenFileForWriting(path("f").c_str());
    QRTCloseFile(h);
    EXPECT_EQ(read("f"), "") << "opened for writing: new and empty";
    EXPECT_FALSE(QRTWriteFileData(INVALID_HANDLE_VALUE, "x", 1));
}

TEST_F(FileHelpers, SharingModesAreAdvisoryLocks) {
    write("f", "data");
    HANDLE reader = QRTOpenFileForReading(path("f").c_str());
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE second = QRTOpenFileForReading(path("f").c_str());
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << "readers share";
    // Reader and writer are in one process, so the lock has to belong to the open handle. A
    // classic fcntl record lock belongs to the process and would not refuse this write.
    EXPECT_FALSE(QRTWriteGuidexFile(path("f").c_str(), "new", 3)) << "no sharing while read";
    // Holds only if the file is emptied after the lock is obtained, not by the open itself.
    EXPECT_EQ(read("f"), "data") << "a refused write destroys nothing";
    // Both readers have to be closed, as either one alone would still keep a writer out.
    QRTCloseFile(reader);
    QRTCloseFile(second);
    HANDLE log1 = QRTOpenFileForAppendingAndShare(path("f").c_str());
    HANDLE log2 = QRTOpenFileForAppendingAndShare(path("f").c_str());
    EXPECT_NE(log1, INVALID_HANDLE_VALUE);
    EXPECT_NE(log2, INVALID_HANDLE_VALUE) << "appenders share";
    QRTCloseFile(log1);
    QRTCloseFile(log2);
    // The same call that was refused above succeeds now that all four handles are closed.
    EXPECT_TRUE(QRTWriteGuidexFile(path("f").c_str(), "new", 3));
    EXPECT_EQ(read("f"), "new");
}

TEST_F(FileHelpers, ReadLineFromFileCutsLongLines) {
    write("f", std::string(2000, 'a') + "\r\nnext\nx\r\r\n\nlast");
    HANDLE h = QRTOpenFileForReading(path("f").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadLineFromFile(h), std::string(1023, 'a'));
    // The first call uses up 1024 characters and returns 1023 of them, so 2000 - 1024 = 976 are
    // left for this one.
    EXPECT_EQ(ReadLineFromFile(h), std::string(2000 - 1024, 'a')) << "continues mid-line";
    EXPECT_EQ(ReadLineFromFile(h), "next");
    // The text was "x\r\r\n": every carriage return before the line feed is dropped, not just one.
    EXPECT_EQ(ReadLineFromFile(h), "x");
    EXPECT_EQ(ReadLineFromFile(h), "");
    EXPECT_EQ(ReadLineFromFile(h), "last");
    // End of file gives the same "" as the blank line two reads earlier, so the result alone does
    // not tell them apart.
    EXPECT_EQ(ReadLineFromFile(h), "");
    QRTCloseFile(h);
}

TEST_F(FileHelpers, ReadLineFromFileObjectEndsAtCarriageReturn) {
    write("f", "a,b\r\nc\nd\r\nxyz\rdropped\nend");
    CFile f;
    ASSERT_EQ(QRTOpenFileForReading(path("f").c_str(), f), 1);
    EXPECT_EQ(QRTReadLineFromFile(f), "a,b");
    EXPECT_EQ(QRTReadLineFromFile(f), "c\nd") << "a bare line feed stays in the line";
    // After a carriage return the rest up to and including the next line feed is thrown away, here
    // "dropped". ReadLineFromFile differs: it ends a line at the line feed.
    EXPECT_EQ(QRTReadLineFromFile(f), "xyz");
    EXPECT_EQ(QRTReadLineFromFile(f), "end");
    EXPECT_EQ(QRTReadLineFromFile(f), "");
    EXPECT_EQ(QRTCloseFile(f), 1);
}

TEST_F(FileHelpers, VersionFromFirstLine) {
    // The version is the second comma-separated field of the first line, with quotes removed:
    // "0,42,csv,3" gives 42. An empty file, a single field such as "7" and an XML heading have no
    // such field and give 0.
    struct Case {
        const char* content;
        uint32_t version;
    } cases[] = {
        {"0,42,csv,3\r\nrow\r\n", 42}, {"", 0}, {"7\r\n", 0}, {"0,\"17\"\r\n", 17}, {"<?xml version=\"1.0\"?>", 0},
    };
    for (const Case& c : cases) {
        write("v.csv", c.content);
        EXPECT_EQ(QRTGetVersionFromFile(path("v.csv").c_str()), c.version) << c.content;
    }
    EXPECT_EQ(QRTGetVersionFromFile(path("missing").c_str()), 0u);
}

TEST_F(FileHelpers, ContentAndDelete) {
    // The length is given because a string built from the bare literal would stop at the zero byte
    // and hold only "a".
    write("c", std::string("a\0b", 3));
    EXPECT_EQ(QRTContentOfFileAtPath(path("c").c_str()), std::string("a\0b", 3));
    EXPECT_EQ(QRTContentOfFileAtPath(path("none").c_str()), "");
    EXPECT_FALSE(QRTDeleteFile(path("none").c_str()));
    EXPECT_TRUE(QRTDeleteFile(path("c").c_str()));
    EXPECT_FALSE(QRTCheckFilePath(path("c").c_str()));
}

TEST_F(FileHelpers, CreateNewMakesTheSevenFilesEmpty) {
    ASSERT_TRUE(QRTCheckDirPath(path("velkforPC").c_str(), true));
    // This file starts out filled and, by the next line, with mode 0600, so the loop shows that an
    // existing file is both emptied and brought to 0660.
    write("velkforPC/jobs.xml", "<jobs>filled</jobs>");
    ::chmod(path("velkforPC/jobs.xml").c_str(), 0600);
    QRTFileCreateNew(path("velkforPC").c_str());
    for (const char* name : kQRTDataFileNames) {
        SCOPED_TRACE(name);
        const std::string p = path("velkforPC/") + name;
        EXPECT_TRUE(QRTCheckFilePath(p.c_str()));
        EXPECT_EQ(read(std::string("velkforPC/") + name), "");
        EXPECT_EQ(modeOf(p), 0660u);
    }
    QRTFileCreateNew("");  // nothing happens
}

TEST_F(FileHelpers, TemporaryFilesAreCreatedExclusively) {
    std::string a, b;
    HANDLE fa = VelkCreateTempFile(root.path(), "t-", &a);
    HANDLE fb = VelkCreateTempFile(root.path(), "t-", &b);
    ASSERT_NE(fa, INVALID_HANDLE_VALUE);
    ASSERT_NE(fb, INVALID_HANDLE_VALUE);
    // Same folder and same prefix, so only the generated ending can keep the two names apart.
    EXPECT_NE(a, b);
    EXPECT_EQ(modeOf(a), 0660u);
    ::close(fa);
    ::close(fb);
    ASSERT_TRUE(VelkWriteFileAtomic(path("atomic"), "v1", 2));
    ::chmod(path("atomic").c_str(), 0640);
    // The 0640 set just before differs from the 0660 that new temporary files get, so finding it
    // afterwards shows that the replaced file's mode was carried over.
    ASSERT_TRUE(VelkWriteFileAtomic(path("atomic"), "v2", 2));
    EXPECT_EQ(read("atomic"), "v2");
    EXPECT_EQ(modeOf(path("atomic")), 0640u) << "keeps the mode it had";
}

TEST_F(FileHelpers, StaleTemporaryFilesOfOurOwnNamingAreRemoved) {
    // What a killed writer leaves and what must stay: a live writer's file, a fresh file of a
    // writer that does not lock it, other people's files, links.
    const time_t old = ::time(nullptr) - 600;
    // Sets both times back 600 seconds, well past the limit of 120 used below; a link would be
    // aged itself, not its target.
    auto age = [&](const std::string& name) {
        struct timespec t[2] = {{old, 0}, {old, 0}};
        ::utimensat(AT_FDCWD, path(name).c_str(), t, AT_SYMLINK_NOFOLLOW);
    };
    struct Case {
        const char* name;
        bool aged;
        bool removed;
    };
    // Ours are <name>_velktmp and .<name>.tmp- followed by exactly six letters or digits at the
    // very end. The rows that stay although aged each break one part: no ending, text after it, an
    // empty name, four characters instead of six, or a dash among the six.
    const Case cases[] = {
        {"seJobDB.xml_velktmpAb12Cd", true, true},
        {"jobs.xml_velktmpzzzzzz", true, true},
        {".system.reg.tmp-Q1w2E3", true, true},
        {"seJobDB.xml_velktmpYoung1", false, false},  // a writer may still be at it
        {"seJobDB.xml", true, false},
        {"seJobDB.xml_velktmp", true, false},
        {"seJobDB.xml_velktmpAb12Cd.bak", true, false},
        {"_velktmpAb12Cd", true, false},
        {"..tmp-Ab12Cd", true, false},
        {".system.reg.tmp-Q1w2", true, false},
        {"notes_velktmp-12345", true, false},
    };
    for (const Case& c : cases) {
        write(c.name, "partial");
        if (c.aged) age(c.name);
    }
    // A live writer of our own holds the lock on its temporary file, however old it is.
    std::string live;
    HANDLE writer = VelkCreateTempFile(root.path(), ".seChannelDB.xml.tmp-", &live);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Aged like the others and named like ours, so the lock held through writer is what must keep
    // it.
    age(VelkBaseName(live));
    // A link under our naming is not followed and not ours.
    write("target", "keep");
    ASSERT_EQ(::symlink(path("target").c_str(), path("channels.xml_velktmpLink01").c_str()), 0);

    // The three are the rows marked removed.
    EXPECT_EQ(VelkRemoveStaleTempFiles(root.path(), 120), 3);
    for (const Case& c : cases) EXPECT_EQ(QRTCheckFilePath(path(c.name).c_str()), !c.removed) << c.name;
    EXPECT_TRUE(QRTCheckFilePath(live.c_str())) << "a live writer's file stays";
    EXPECT_TRUE(QRTCheckFilePath(path("channels.xml_velktmpLink01").c_str()));
    EXPECT_EQ(read("target"), "keep");
    // Once its writer is gone, it goes too.
    ::close(writer);
    // Closing the descriptor released the lock while the file stayed old, so the same call now
    // takes exactly this one. The fresh file and the link are passed over again.
    EXPECT_EQ(VelkRemoveStaleTempFiles(root.path(), 120), 1);
    EXPECT_FALSE(QRTCheckFilePath(live.c_str()));
}
