/*
 * Checks that emptying a folder deletes nested contents but treats a link as an entry to remove,
 * not as a folder to enter. The tests put a file outside the purged folder behind links and read
 * it back afterwards to show that it survived.
 */
#include "core/base/folder_purge.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(FolderPurge, EmptiesNestedFoldersButNeverFollowsLinks) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("Brelvik_Preview");
    const QString outside = tmp.filePath("outside");
    test::write_file(outside + "/keep.txt", "precious");
    test::write_file(dir + "/base_preview.png", "old");
    test::write_file(dir + "/.hidden", "old");
    test::write_file(dir + "/cache/a/b/mask.png", "old");
    ASSERT_TRUE(QFile::link(outside, dir + "/link_to_folder"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", dir + "/cache/link_to_file"));
    // QFileInfo::exists is false for a link whose target is missing, so a purge that relied on it
    // would leave this entry behind.
    ASSERT_TRUE(QFile::link(tmp.filePath("nowhere"), dir + "/dangling"));

    const PurgeCounts counts = purge_folder_contents(dir);

    EXPECT_TRUE(QFileInfo(dir).isDir()) << "the folder itself stays";
    // Qt lists broken links only with QDir::System; without that flag a leftover one would go
    // unseen.
    EXPECT_TRUE(
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(counts.skipped, 0);
    // Three files, the three folders cache, a and b, and three links; the purged folder itself is
    // not counted.
    EXPECT_EQ(counts.removed, 9);
    EXPECT_EQ(test::read_file(outside + "/keep.txt"), "precious");
}

TEST(FolderPurge, RefusesALinkedFolderAndIgnoresAMissingOne) {
    QTemporaryDir tmp;
    const QString outside = tmp.filePath("outside");
    test::write_file(outside + "/keep.txt", "precious");
    const QString dir = tmp.filePath("Brelvik_Preview");
    ASSERT_TRUE(QFile::link(outside, dir));
    // The folder's own name is a link here, so purging through it would empty outside.
    EXPECT_THROW(purge_folder_contents(dir), std::runtime_error);
    EXPECT_EQ(test::read_file(outside + "/keep.txt"), "precious");

    // A missing folder has nothing to empty and gives zero counts, whereas a plain file in its
    // place is an error.
    const PurgeCounts none = purge_folder_contents(tmp.filePath("missing"));
    EXPECT_EQ(none.removed + none.skipped, 0);
    test::write_file(tmp.filePath("a_file"), "x");
    EXPECT_THROW(purge_folder_contents(tmp.filePath("a_file")), std::runtime_error);
}
