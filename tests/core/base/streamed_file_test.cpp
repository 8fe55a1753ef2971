/*
 * Checks a writer that gathers text in a buffer, sends it out in chunks and replaces the target
 * only on commit. Callers add to buffer(), call flush_if_full() as they go and commit() at the
 * end. Leaving the scope without a commit, or a commit that fails, keeps the old file and leaves
 * no other file beside it.
 */
#include "core/base/streamed_file.h"

#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

using namespace brelvik;

TEST(StreamedFile, WritesManyChunksInOrder) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("sub/big.txt");
    std::string expected;
    {
        StreamedFileWriter w(path);
        // About 10.9 MB of rising numbers, so a lost, doubled or swapped chunk would show in the
        // comparison.
        for (int i = 0; i < 1500000; ++i) {
            const std::string line = std::to_string(i) + "\n";
            w.buffer() += line;
            expected += line;
            w.flush_if_full();
        }
        w.commit();
    }
    EXPECT_EQ(test::read_file(path), expected);
}

TEST(StreamedFile, WithoutCommitTheOldFileStays) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("keep.txt");
    test::write_file(path, "old");
    {
        StreamedFileWriter w(path);
        w.buffer() += std::string(5u << 20, 'x');
        w.flush_if_full();
    }  // an exception on the way out of a writer ends here
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST(StreamedFile, AShortLastWriteLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("scene.usda");
    test::write_file(path, "old");
    bool threw = false;
    {
        // The block ends the writer's life before the folder is listed, so its clean-up is part of
        // the test.
        StreamedFileWriter w(path);
        w.buffer() += std::string(3000, 'x');  // one small last chunk, within a write buffer
        // Set once the text is buffered: the 3000 bytes meet the limit of 1000 only when commit
        // writes them out.
        const test::FileSizeLimit limit(1000);
        try {
            w.commit();
        } catch (const std::runtime_error&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw) << "the cut is reported";
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"scene.usda"});
}
