#pragma once
// Test environment: temporary user folders, fixture locations, golden comparisons.
#include <QString>
#include <QStringList>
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
// The colour type byte of a PNG file's header: 0 grey, 2 RGB, 4 grey with alpha, 6 RGB with alpha; -1 if no
// PNG.
int png_color_type(const QString& path);
// Path of a program built beside the tests (quorvane, quorvane-engine).
QString built_program(const QString& name);

struct ProcessResult {
    int status = -1;  // exit code, -1 when it crashed or timed out
    std::string out, err;
};
// Runs a program to its end; `env` entries "NAME=value" are added to this process's environment.
ProcessResult run_program(const QString& program, const QStringList& args, const QStringList& env = {},
                          int timeout_ms = 300000);
void write_file(const QString& path, const std::string& bytes);

}  // namespace brelvik::test

#define EXPECT_GOLDEN(name, actual)                                                    \
    do {                                                                               \
        const std::string golden_msg_ = ::brelvik::test::compare_golden(name, actual); \
        EXPECT_TRUE(golden_msg_.empty()) << golden_msg_;                               \
    } while (0)

#define SKIP_WITHOUT_FIXTURES()                                                                  \
    do {                                                                                         \
        if (::brelvik::test::fixtures_dir().isEmpty()) GTEST_SKIP() << "fixtures folder absent"; \
    } while (0)
