/*
 * Checks a file copy that carries over access and modification times, replaces an existing target
 * whole, and on failure throws with the old target untouched; the MD5 helper is checked as well.
 * The copy tests build files in a temporary folder and then compare contents, times and the folder
 * listing. The listing includes hidden files, so a leftover temporary file would show.
 */
#include "core/base/file_copy.h"
#include "core/base/digest.h"

#include "support/test_env.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace brelvik;

namespace {

// Goes to stat because QDateTime holds milliseconds only, too coarse for this comparison. A failed
// stat is recorded by EXPECT but does not end the test.
struct timespec times_of(const QString& path, bool access) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return access ? st.st_atim : st.st_mtim;
}

}  // namespace

TEST(FileCopy, OverwritesTheTargetAndKeepsBothTimesToTheNanosecond) {
    QTemporaryDir dir;
    const QString from = QDir(dir.path()).filePath("paint.png");
    const QString to = QDir(dir.path()).filePath("work/copy.png");
    // 3 MiB and three bytes more, so a copy that works in round blocks must also carry a partial
    // last one.
    test::write_file(from, std::string(3u << 20, 'p') + "end");
    test::write_file(to, std::string(5u << 20, 'o'));  // a longer old copy must not leave a tail
    // utimensat takes the access time first and the modification time second, hence index 0 for
    // access below.
    const struct timespec set[2] = {{1'000'000'000, 123'456'789}, {900'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from).constData(), set, 0), 0);

    copy_file_keeping_times(from, to);
    // The times the source had when the copy began (reading may move a file's access time since).
    for (bool access : {false, true}) {
        SCOPED_TRACE(access ? "access" : "modification");
        // Both times are fetched before read_file opens the target further down, since reading
        // could move its access time.
        const struct timespec want = set[access ? 0 : 1], got = times_of(to, access);
        EXPECT_EQ(got.tv_sec, want.tv_sec);
        EXPECT_EQ(got.tv_nsec, want.tv_nsec);
    }
    EXPECT_EQ(test::read_file(to), test::read_file(from));
    EXPECT_EQ(QDir(dir.path() + "/work").entryList(QDir::Files | QDir::Hidden), QStringList{"copy.png"});
}

TEST(FileCopy, AFailedCopyThrowsAndLeavesTheOldTargetWhole) {
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath("source.obj");
    const QString target = QDir(dir.path()).filePath("target.obj");
    const QString blocked = QDir(dir.path()).filePath("blocked");
    test::write_file(source, "v 0 0 0\n");
    test::write_file(target, "old");
    test::write_file(blocked, "a file where a folder should go");
    struct Case {
        const char* name;
        QString from, to;
    };
    // The first two cases aim at the existing target, so a copy that opened it before checking the
    // source would wipe "old". The third needs a folder below a plain file.
    const Case cases[] = {
        {"missing source", QDir(dir.path()).filePath("absent.obj"), target},
        {"source is a folder", dir.path(), target},
        {"target folder cannot be made", source, blocked + "/sub/target.obj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(copy_file_keeping_times(c.from, c.to), std::runtime_error);
        EXPECT_EQ(test::read_file(target), "old");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"blocked", "source.obj", "target.obj"}));
}

TEST(Digest, Md5HexOfTextAndBytes) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // Both sides hash the same five bytes, as é is C3 A9 in UTF-8: the digest is over bytes, not
    // characters.
    EXPECT_EQ(md5_hex(QString("Café").toUtf8()), md5_hex(std::string("Caf\xc3\xa9")));
}
