/*
 * Checks the line of build details, whose pieces depend on how the program runs: from a source
 * folder, from a git working copy or as a packaged executable. Each case splits the line at its
 * separator and compares the number of pieces and their text.
 */
#include "core/base/app_version.h"

#include "core/base/user_paths.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {
QStringList pieces(const QString& line) { return line.split(QString::fromUtf8(" \u00b7 ")); }
}  // namespace

TEST(AppVersion, BuildDetailLineByRunMode) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = QString("Qt ") + qVersion();

    // Outside a git working copy a development run has system, runtime and "development".
    QStringList dev = pieces(build_detail_line({false, {}, tmp.path()}));
    ASSERT_EQ(dev.size(), 3) << dev.join('|').toStdString();
    EXPECT_FALSE(dev[0].isEmpty());
    EXPECT_EQ(dev[1], runtime);
    EXPECT_EQ(dev[2], "development");

    // The source tree of this build is a git working copy.
    if (!source_tree_dir().isEmpty() && QFile::exists(source_tree_dir() + "/.git")) {
        const QStringList git = pieces(build_detail_line({false, {}, source_tree_dir()}));
        ASSERT_EQ(git.size(), 4);
        EXPECT_TRUE(git[3].startsWith("git ")) << git[3].toStdString();
        // Removing the mark for local changes lets the test pass in an edited working copy too;
        // git shortens a revision to no fewer than four characters.
        const QString rev = git[3].mid(4).remove(" (dirty)");
        EXPECT_GE(rev.size(), 4);
    }

    const QString exe = tmp.filePath("quorvane");
    {
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();  // a later flush would move the time again
        ASSERT_TRUE(
            f.setFileTime(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 30)), QFileDevice::FileModificationTime));
    }
    const QStringList packaged = pieces(build_detail_line({true, exe, {}}));
    ASSERT_EQ(packaged.size(), 4);
    EXPECT_EQ(packaged[2], "bundled executable");
    // The time is shown to the minute, so the 30 seconds set above are dropped.
    EXPECT_EQ(packaged[3], "exe 2024-03-07 09:05");
    // With no executable to read a time from, the last piece is left out.
    EXPECT_EQ(pieces(build_detail_line({true, tmp.filePath("gone"), {}})).size(), 3);
}
