#include "core/base/atomic_file.h"

#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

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
