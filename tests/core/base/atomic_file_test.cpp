#include "core/base/atomic_file.h"
#include "core/base/file_copy.h"
#include "core/base/json_io.h"
#include "core/base/streamed_file.h"
#include "core/image/png_io.h"

#include "support/file_size_limit.h"
#include "support/small_disk.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include <unistd.h>

using namespace brelvik;

namespace {

// Every writer of files the user keeps, each given the bytes it is to write (a PNG writes its own).
struct Writer {
    const char* name;
    std::function<void(const QString& path, const std::string& bytes)> write;
};

std::vector<Writer> writers(const QString& scratch) {
    return {
        {"write_file_atomically",
         [](const QString& p, const std::string& b) {
             write_file_atomically(p, QByteArray(b.data(), static_cast<qsizetype>(b.size())));
         }},
        {"StreamedFileWriter",
         [](const QString& p, const std::string& b) {
             StreamedFileWriter w(p);
             w.buffer() += b;
             w.flush_if_full();
             w.commit();
         }},
        {"copy_file_keeping_times",
         [scratch](const QString& p, const std::string& b) {
             const QString from = QDir(scratch).filePath("source.bin");
             test::write_file(from, b);
             copy_file_keeping_times(from, p);
         }},
        {"write_json_file",
         [](const QString& p, const std::string& b) {
             write_json_file(p, Json{{"text", b}}, 2, false);
         }},
        {"write_png",
         [](const QString& p, const std::string& b) {
             // Noise does not compress, so the file is about as large as its pixels.
             QImage img(static_cast<int>(b.size() / 3 / 16) + 1, 16, QImage::Format_RGB888);
             std::uint32_t state = 12345;
             for (int y = 0; y < img.height(); ++y)
                 for (int x = 0; x < img.bytesPerLine(); ++x)
                     img.scanLine(y)[x] = static_cast<uchar>((state = state * 1664525u + 1013904223u) >> 24);
             write_png(img, p);
         }},
    };
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// A full disk shows in a write or in the final sync, never as a file renamed into place short:
// the old file stays whole, no temporary file is left, and the error names the cause.
TEST(AtomicFile, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
    test::SmallDisk disk(64);
    SKIP_WITHOUT_SMALL_DISK(disk);
    QTemporaryDir scratch;
    const std::string old_bytes = "the old file";
    struct Space {
        const char* what;
        long long keep_free;
        size_t size;  // of the new file
    };
    // Small files are the ones a buffered final write used to lose.
    const Space spaces[] = {{"no space at all", 0, 3000}, {"room for a part", 8192, 20000}};
    for (const Space& space : spaces) {
        for (const Writer& w : writers(scratch.path())) {
            SCOPED_TRACE(std::string(space.what) + ", " + w.name);
            QFile::remove(disk.file(".filler"));
            const QString target = disk.file("kept.dat");
            test::write_file(target, old_bytes);
            disk.fill(space.keep_free);
            try {
                w.write(target, std::string(space.size, 'n'));
                ADD_FAILURE() << "the write reported success";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("kept.dat"), std::string::npos) << e.what();
            }
            EXPECT_EQ(test::read_file(target), old_bytes);
            EXPECT_EQ(entries(disk.path()), QStringList({".filler", "kept.dat"}));
        }
    }
    // With the space back, the same writers succeed.
    QFile::remove(disk.file(".filler"));
    for (const Writer& w : writers(scratch.path())) {
        SCOPED_TRACE(w.name);
        EXPECT_NO_THROW(w.write(disk.file("kept.dat"), std::string(3000, 'n')));
        EXPECT_GT(QFileInfo(disk.file("kept.dat")).size(), 100);
    }
}

// A link planted where a file is to be written is replaced by the file; the file it named stays
// as it was. Installers that write other programs' files may follow links instead.
TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    QTemporaryDir outside, folder;
    const QString victim = outside.filePath("victim.txt");
    for (const Writer& w : writers(outside.path())) {
        SCOPED_TRACE(w.name);
        test::write_file(victim, "precious");
        const QString target = folder.filePath("planted");
        QFile::remove(target);
        ASSERT_TRUE(QFile::link(victim, target));
        w.write(target, "new bytes");
        EXPECT_EQ(test::read_file(victim), "precious");
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_TRUE(QFileInfo(target).isFile());
        // A link to nothing is replaced the same way.
        QFile::remove(target);
        ASSERT_TRUE(QFile::link(outside.filePath("nothing"), target));
        w.write(target, "new bytes");
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(outside.filePath("nothing")));
    }

    test::write_file(victim, "precious");
    const QString rc = folder.filePath("pythonrc.py");
    ASSERT_TRUE(QFile::link(victim, rc));
    write_file_atomically(rc, "followed", TargetLink::Follow);
    EXPECT_EQ(test::read_file(victim), "followed");
    EXPECT_TRUE(QFileInfo(rc).isSymLink());
    EXPECT_EQ(entries(outside.path()), QStringList({"source.bin", "victim.txt"}));
}

TEST(AtomicFile, ReplacedFilesKeepTheirPermissionsAndFailuresNameTheCause) {
    QTemporaryDir dir;
    const QString script = dir.filePath("run.sh");
    test::write_file(script, "old");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    write_file_atomically(script, "new");
    EXPECT_EQ(test::read_file(script), "new");
    EXPECT_EQ(QFile::permissions(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    // A folder where the file should be, and a folder that cannot be written.
    QDir(dir.path()).mkpath("taken");
    try {
        write_file_atomically(dir.filePath("taken"), "x");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
    if (::geteuid() != 0) {  // root writes anywhere
        QDir(dir.path()).mkpath("locked");
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        try {
            write_file_atomically(dir.filePath("locked/f.txt"), "x");
            ADD_FAILURE();
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"run.sh"});
}

TEST(AtomicFile, AShortWriteLeavesTheOldFileWhole) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("keep.json");
    write_file_atomically(path, "old contents");
    const QByteArray bigger(4000, 'n');  // within one write buffer, where a cut once went unnoticed

    bool threw = false;
    {
        const test::FileSizeLimit limit(100);
        try {
            write_file_atomically(path, bigger);
        } catch (const std::runtime_error&) {
            threw = true;
        }
    }

    EXPECT_TRUE(threw) << "the failure is reported";
    EXPECT_EQ(test::read_file(path), "old contents");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList({"keep.json"}))
        << "no temporary file left";
    write_file_atomically(path, bigger);
    EXPECT_EQ(test::read_file(path), bigger.toStdString());
}
