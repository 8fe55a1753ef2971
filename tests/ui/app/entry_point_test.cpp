/*
 * Runs the built program as a child process and checks how the order of its arguments decides
 * between the plugin installer and the window. start() gives each run a private environment and a
 * time limit; the tests judge by exit code, output and whether the process ended in time.
 */
#include "support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    bool finished;
    int code;
    QString out;
};

// Starts the program with a private home and no display at all; gives up after `wait_ms`.
ProgramRun start(const QStringList& args, const QTemporaryDir& tmp, bool with_display, int wait_ms) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the machine's own display and plugin folders do not reach the child; the
    // platform is set again below only for a run that needs a window.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BLENDER_USER_SCRIPTS",
                          "HOUDINI_USER_PREF_DIR", "LOCALAPPDATA"})
        env.remove(v);
    env.insert("HOME", tmp.filePath("home"));
    env.insert("APPDATA", tmp.filePath("appdata"));
    env.insert("XDG_CONFIG_HOME", tmp.filePath("xdg"));
    if (with_display) env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(tmp.filePath("xdg/blender/3.4"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QUORVANE_EXE, args);
    EXPECT_TRUE(p.waitForStarted(10000));
    const bool finished = p.waitForFinished(wait_ms);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // An exit code has meaning only for a process that ended by itself, so a run that had to be
    // killed reports -1, with the output it wrote until then.
    return {finished, finished ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

}  // namespace

TEST(EntryPoint, InstallerSwitchFirstRunsTheInstallerWithoutAWindow) {
    QTemporaryDir tmp;
    const ProgramRun r = start({"--install-dcc-plugins", "--blender"}, tmp, false, 30000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Blender: Add-on 'brelvik_importer' installed"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Log: " + tmp.filePath("appdata/Brelvik/logs/dcc_plugin_install.log"));

    const ProgramRun none = start({"--install-dcc-plugins", "--bogus"}, tmp, false, 30000);
    ASSERT_TRUE(none.finished);
    EXPECT_EQ(none.code, 1);
}

TEST(EntryPoint, SwitchNotFirstOpensTheWindow) {
    QTemporaryDir tmp;
    // Past the first start, so that the window itself runs rather than the install wizard.
    brelvik::test::write_file(tmp.filePath("appdata/Brelvik/config/dcc_install_wizard_done"), "1\n");
    // Using up the 2500 ms is the expected result here: an installer run would have ended and
    // printed a Blender line.
    const ProgramRun r = start({"--blender", "--install-dcc-plugins"}, tmp, true, 2500);
    EXPECT_FALSE(r.finished) << "the window's event loop keeps running; output: " << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Blender:"));
}
