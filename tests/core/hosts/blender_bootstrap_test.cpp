/*
 * Checks the Python script that is written into a batch folder for Blender to start the import.
 * The first test covers the string literal that carries a path into the script. The second runs a
 * whole script under python3 and then writes it again for another manifest.
 */
#include "core/hosts/blender_bootstrap.h"

#include "support/test_env.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

// Control characters are written as escapes, including U+0085 (the bytes c2 85), while é and the
// emoji stay as they are.
TEST(BlenderBootstrap, PathsBecomeExactPythonLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"/plain/path", R"("/plain/path")"},   {"it's \"quoted\"", R"("it's \"quoted\"")"},
        {"back\\slash", R"("back\\slash")"},   {"line\nfeed\ttab\rret", R"("line\nfeed\ttab\rret")"},
        {"\x01\x1f\x7f", R"("\x01\x1f\x7f")"}, {"Crème 😀 \xc2\x85", "\"Crème 😀 \\x85\""},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(python_string_literal(QString::fromUtf8(text)), literal) << text;
}

// The written script under python3 with stub bpy and addon_utils modules: the path reads back
// exactly, the timer waits (1.0) then imports (None), and a failed import is printed.
TEST(BlenderBootstrap, WrittenScriptRunsAgainstStubHostModules) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    // The folder name holds both kinds of quote, a backslash, a space and non-ASCII letters, so a
    // mistake in the literal changes the path that the script reads back.
    const QString batch = dir.filePath(QString::fromUtf8("it's \"a\" \\ batch é😀/Universal_20260301_101500"));
    ASSERT_TRUE(QDir().mkpath(batch));
    const QString manifest = batch + "/Brelvik_Batch.json";
    const QString script = write_blender_bootstrap(batch, manifest);
    EXPECT_EQ(script, batch + "/_bk_bootstrap.py");
    test::write_file(dir.filePath("expected.txt"), manifest.toStdString());
    const test::ProcessResult r =
        test::run_program(python, {QString(BRELVIK_SOURCE_DIR) + "/tests/hosts/bootstrap_stub_check.py",
                                   script, dir.filePath("expected.txt")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("BOOTSTRAP STUB OK"), std::string::npos) << r.out << r.err;

    // A second launch replaces the script.
    EXPECT_EQ(write_blender_bootstrap(batch, batch + "/other.json"), script);
    EXPECT_NE(test::read_file(script).find("/other.json\""), std::string::npos);
}
