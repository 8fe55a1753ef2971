/*
 * Exercises a log that is appended to and read back from disk: earlier lines survive, a time stamp
 * and a colon precede a new message, and text that cannot be encoded is replaced. The stamp's
 * format is checked apart with fixed time points, and the log's location with and without the
 * environment of a packaged run.
 */
#include "core/base/debug_log.h"

#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(DebugLog, AppendsTimeStampedLinesAndReplacesWhatCannotBeEncoded) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("debug.log");
    test::write_file(path, "earlier line\n");
    append_debug_log(path, QString::fromUtf8("Preview failed: café"));
    QString odd = "lone ";
    // A high surrogate without its partner has no UTF-8 form, so a ? must stand in for it and the
    // rest of the line must stay.
    odd += QChar(0xD800);
    odd += " surrogate";
    append_debug_log(path, odd);

    const QStringList lines = QString::fromStdString(test::read_file(path)).split('\n');
    // The final line break makes split yield an empty fourth entry. ASSERT ends the test on
    // another count, which keeps the indexing below in range.
    ASSERT_EQ(lines.size(), 4) << "three lines and the final break";
    EXPECT_EQ(lines[0], "earlier line");
    const QRegularExpression stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?: )");
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8(": Preview failed: café")));
    EXPECT_TRUE(lines[2].endsWith(": lone ? surrogate")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].isEmpty());

    // debug.log is a plain file here, so nothing can be created below it.
    EXPECT_THROW(append_debug_log(tmp.filePath("debug.log/inside"), "x"), std::runtime_error);
}

TEST(DebugLog, TimestampShowsMicrosecondsOnlyWhenNotZero) {
    using namespace std::chrono;
    const system_clock::time_point whole{seconds(1700000000)};
    const std::string a = debug_log_timestamp(whole);
    // 2500 microseconds are padded to six digits; without the leading zeros the fraction would
    // read as a quarter of a second.
    const std::string b = debug_log_timestamp(whole + microseconds(2500));
    EXPECT_EQ(a.size(), 19u) << a;
    EXPECT_EQ(b, a + ".002500");
}

TEST(DebugLog, LivesInTheSourceTreeOrWithTheUsersLogs) {
    EXPECT_EQ(debug_log_path(), QStringLiteral(BRELVIK_SOURCE_DIR "/debug.log"));
    QTemporaryDir appdata;
    test::ScopedEnv env;
    env.set("BRELVIK_PACKAGED_RUN", "1");
    // Points into a temporary folder, so the append below stays out of the user's real logs.
    env.set("APPDATA", appdata.path());
    EXPECT_EQ(debug_log_path(), appdata.filePath("Brelvik/logs/debug.log"));
    append_debug_log(debug_log_path(), "first line");  // the folder is made on first use
    EXPECT_NE(test::read_file(debug_log_path()).find(": first line\n"), std::string::npos);
}
