/*
 * Gives each test a folder tree and environment of its own, so the install code finds only the
 * hosts the test has made. SetUp() creates the folders, points the variables at them and fills the
 * bundle that plugins are copied from. No host profile exists until a test calls mkdir().
 */
#pragma once
// Private HOME, APPDATA and XDG_CONFIG_HOME, a small data root with the three host folders, and
// every dialog answered by a recorder.
#include "../dialog_recorder.h"
#include "core/hosts/dcc_plugin_installer.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace brelvik::test {

class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here ends SetUp() and skips the test body, so nothing runs on paths without a
        // folder behind them.
        ASSERT_TRUE(tmp.isValid());
        home = path("home");
        appdata = path("appdata");
        xdg = path("xdg");
        bundle = path("bundle");
        for (const QString& d : {home, appdata, xdg}) QDir().mkpath(d);
        env.set("HOME", home);
        env.set("APPDATA", appdata);
        env.set("XDG_CONFIG_HOME", xdg);
        // Values from the machine running the tests could lead the host lookup out of the
        // temporary folder.
        for (const char* v :
             {"LOCALAPPDATA", "HOUDINI_USER_PREF_DIR", "BLENDER_USER_SCRIPTS", "HOUDINI_USER_DIR"})
            env.unset(v);
        for (const char* f : HOUDINI_FILES)
            write_file(bundle + "/HOUDINI_ADDON/" + f, std::string("# ") + f + "\n");
        write_file(bundle + "/BLENDER_ADDON/import_BK.py",
                   "def register():\n    pass\n\n\ndef unregister():\n    pass\n");
        write_file(bundle + "/C4D_ADDON/Import_BK_C4D.py", "print('c4d')\n");
    }

    QString path(const QString& rel) const { return QDir(tmp.path()).filePath(rel); }
    QString mkdir(const QString& rel) const {
        QDir().mkpath(path(rel));
        return path(rel);
    }
    QString config_file(const QString& name) const { return appdata + "/Brelvik/config/" + name; }
    QString log_file() const { return appdata + "/Brelvik/logs/dcc_plugin_install.log"; }

    // Declared first and so destroyed last: the folder outlives the members after it.
    QTemporaryDir tmp;
    ScopedEnv env;
    DialogRecorder dialogs;
    QString home, appdata, xdg, bundle;
};

}  // namespace brelvik::test
