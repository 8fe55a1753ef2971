#pragma once
// Test environment: temporary user folders, fixture locations, golden comparisons.
#include <QString>
#include <QTemporaryDir>

#include <ostream>
#include <string>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace brelvik::test {

// Points APPDATA, HOME, XDG_CONFIG_HOME and TMPDIR at a private folder for the whole process,
// so that no test writes into the real user's folders.
void prepare_process_environment();

// ../shared/fixtures (or $BRELVIK_FIXTURES); empty when absent.
QString fixtures_dir();
// Path of a file below fixtures_dir(); empty when it is missing.
QString fixture(const QString& relative);

QString golden_path(const QString& name);
// Compares `actual` byte for byte with tests/golden/<name>. On a difference writes the actual
// text beside the golden file as <name>.actual and returns a message; empty when equal.
// BRELVIK_UPDATE_GOLDEN=1 rewrites the golden file instead.
std::string compare_golden(const QString& name, const std::string& actual);

std::string read_file(const QString& path);
void write_file(const QString& path, const std::string& bytes);

} // namespace brelvik::test

#define EXPECT_GOLDEN(name, actual)                                                  \
    do {                                                                             \
        const std::string golden_msg_ = ::brelvik::test::compare_golden(name, actual); \
        EXPECT_TRUE(golden_msg_.empty()) << golden_msg_;                             \
    } while (0)

#define SKIP_WITHOUT_FIXTURES()                                                          \
    do {                                                                                 \
        if (::brelvik::test::fixtures_dir().isEmpty()) GTEST_SKIP() << "fixtures folder absent"; \
    } while (0)
