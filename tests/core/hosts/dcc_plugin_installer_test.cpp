#include "core/hosts/dcc_plugin_installer.h"
#include "core/base/user_paths.h"

#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;
using brelvik::test::read_file;
using brelvik::test::write_file;

namespace {

// Strips the temporary folder from the paths, so that they can be compared with fixed names.
QStringList relative_to(const QString& base, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QDir(base).relativeFilePath(p);
    return out;
}

// Moves on by one character after each hit, so overlapping matches count as well: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// Every test gets its own home, APPDATA and XDG_CONFIG_HOME and a fake data root of its own.
class Installer : public ::testing::Test {
protected:
    // Sets the variables that lead to the test's folders and clears those that could lead the
    // search elsewhere, so that the settings of the machine have no effect. A target folder exists
    // only if a test makes it, which is why the tests below begin with mkdir.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        home = path("home");
        appdata = path("appdata");
        xdg = path("xdg");
        bundle = path("bundle");
        for (const QString& d : {home, appdata, xdg}) QDir().mkpath(d);
        env.set("HOME", home);
        env.set("APPDATA", appdata);
        env.set("XDG_CONFIG_HOME", xdg);
        for (const char* v :
             {"LOCALAPPDATA", "HOUDINI_USER_PREF_DIR", "BLENDER_USER_SCRIPTS", "HOUDINI_USER_DIR"})
            env.unset(v);
        // Each script holds its own name as its text, enough to tell the copies apart.
        for (const char* f : HOUDINI_FILES)
            write_file(bundle + "/HOUDINI_ADDON/" + f, std::string("# ") + f + "\n");
        write_file(bundle + "/BLENDER_ADDON/import_BK.py",
                   "def register():\n    pass\n\n\ndef unregister():\n    pass\n");
        write_file(bundle + "/C4D_ADDON/Import_BK_C4D.py", "print('c4d')\n");
    }

    // Only builds the path; mkdir below also creates the folder.
    QString path(const QString& rel) const { return QDir(tmp.path()).filePath(rel); }
    QString mkdir(const QString& rel) const {
        QDir().mkpath(path(rel));
        return path(rel);
    }

    QTemporaryDir tmp;
    test::ScopedEnv env;
    QString home, appdata, xdg, bundle;
};

}  // namespace

TEST_F(Installer, CommandLineSelectsHostsAndWritesLog) {
    // Houdini and Blender each get one profile, while Cinema 4D gets none and fails. That is what
    // makes the exit codes below differ.
    mkdir("home/houdini20.5");
    mkdir("xdg/blender/3.4");
    struct Case {
        QStringList args;
        int code;
        QStringList targets;  // empty with code 2: nothing ran
    };
    const QString sw = "--install-dcc-plugins";
    // Code 2 means that this was not an install request: the switch is absent or not the first
    // argument. Code 0 needs just one host to succeed, so a run for all three gives 0 although
    // Cinema 4D fails. Code 1 means that no host succeeded, which also covers an unknown option,
    // where no host is tried. The order of the options does not change the order of the hosts.
    const Case cases[] = {
        {{}, 2, {}},
        {{"--blender", sw}, 2, {}},
        {{sw}, 0, {"Houdini", "Blender", "Cinema 4D"}},
        {{sw, "--c4d", "--all"}, 0, {"Houdini", "Blender", "Cinema 4D"}},
        {{sw, "--blender", "--houdini"}, 0, {"Houdini", "Blender"}},
        {{sw, "--c4d"}, 1, {"Cinema 4D"}},  // no Cinema 4D on Linux
        {{sw, "--bogus"}, 1, {}},
    };
    const QString log = path("appdata/Brelvik/logs/dcc_plugin_install.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Without this a log from the case before would hide that the present run wrote none.
        QFile::remove(log);
        testing::internal::CaptureStdout();
        const int code = run_cli_install(c.args, bundle);
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(code, c.code);
        if (c.code == 2) {
            EXPECT_TRUE(out.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(log));
            continue;
        }
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // One line for each host and then the line that names the log. The ASSERT protects the
        // indexing below.
        ASSERT_EQ(lines.size(), c.targets.size() + 1);
        EXPECT_EQ(lines.takeLast(), "Log: " + log);
        std::string expected_log = "Brelvik DCC plugin install\n\n";
        for (int i = 0; i < c.targets.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.targets[i] + ": ")) << lines[i].toStdString();
        const std::string written = read_file(log);
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // log begins with the heading.
        EXPECT_EQ(written.rfind(expected_log, 0), 0u);
        // Each result line starts with [OK] or [FAIL], so a closing bracket with a space after it
        // counts the results.
        EXPECT_EQ(count_of(written, "] "), c.targets.size());
        if (c.targets.isEmpty()) {
            EXPECT_EQ(written, expected_log);
        }
    }
}

TEST_F(Installer, LogListsResultsAndTheirFolders) {
    DccInstallReport report;
    // The fields are the target, the flag, the message and the folders. One success beside one
    // failure shows that any_ok needs only one.
    report.results << InstallTargetResult{"Houdini", true, "done", {"/a", "/b"}}
                   << InstallTargetResult{"Blender", false, "nope", {}};
    const QString written = write_install_log(report, path("x/install.log"));
    EXPECT_EQ(written, path("x/install.log"));
    EXPECT_EQ(read_file(written),
              "Brelvik DCC plugin install\n\n[OK] Houdini: done\n  -> /a\n  -> /b\n[FAIL] Blender: nope\n");
    EXPECT_TRUE(report.any_ok());
    EXPECT_EQ(report.summary_lines(), QStringList({"Houdini: done", "Blender: nope"}));
}

TEST_F(Installer, HoudiniProfilesAreHoudiniPlusDigitNewestFirst) {
    // Upper and lower case are treated alike and text may follow the number, but a digit must come
    // right after the word. That rules out houdini_backup, and myhoudini21 does not start with it.
    for (const char* d :
         {"houdini19.5x", "houdini20.5", "Houdini19.5", "houdini_backup", "houdini20.0", "myhoudini21"})
        mkdir(QString("home/") + d);
    // The name would fit and would even be the newest, so only the check for a folder keeps it
    // out.
    write_file(path("home/houdini21.0"), "a file, not a profile");
    EXPECT_EQ(relative_to(home, find_houdini_prefs_roots()),
              QStringList({"houdini20.5", "houdini20.0", "houdini19.5x", "Houdini19.5"}));

    // With the placeholder the variable is passed over, and the search of the home folder gives
    // its four profiles again.
    env.set("HOUDINI_USER_PREF_DIR", path("prefs/houdini__HVER__"));
    EXPECT_EQ(find_houdini_prefs_roots().size(), 4) << "a version placeholder names no single folder";
    // A plain path replaces the search altogether and is returned although the folder does not
    // exist yet.
    env.set("HOUDINI_USER_PREF_DIR", path("prefs/h20"));
    EXPECT_EQ(find_houdini_prefs_roots(), QStringList({path("prefs/h20")}));
}

TEST_F(Installer, HoudiniInstallCopiesScriptsAndClearsStaleCopies) {
    const QString profile = mkdir("home/houdini20.5");
    // A script that the bundle lacks is skipped and does not stop the others.
    QFile::remove(bundle + "/HOUDINI_ADDON/Import_BK.py");
    // Scripts directly in scripts/python are copies from another layout. One that bears the name
    // of an installed script is removed, or Python could import it instead of the new one; a file
    // of the user's own stays.
    write_file(profile + "/scripts/python/Import_BK_Obj.py", "old");
    write_file(profile + "/scripts/python/keep_me.py", "mine");

    const InstallTargetResult r = install_houdini(bundle);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.target, "Houdini");
    // The six include bk_manifest.py, which does not come from the bundle's HOUDINI_ADDON but is a
    // copy of the shared reader, as the comparison below shows.
    EXPECT_EQ(
        r.message,
        "Installed 6 scripts under scripts/python/quorvane in 1 Houdini profile(s); pythonrc updated for "
        "shell imports.");
    EXPECT_EQ(r.paths, QStringList({profile + "/scripts/python/quorvane"}));
    const QStringList copied = QDir(profile + "/scripts/python/quorvane").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(copied, QStringList({"BK_MtlxToRedshift.py", "Import_BK_Obj.py", "Import_BK_Solaris.py",
                                   "bk_manifest.py", "bk_node_colors.py", "bk_pbr_advanced.py"}));
    EXPECT_EQ(read_file(profile + "/scripts/python/quorvane/bk_manifest.py"),
              read_file(host_manifest_reader_path()));
    EXPECT_FALSE(QFileInfo::exists(profile + "/scripts/python/Import_BK_Obj.py"));
    EXPECT_TRUE(QFileInfo::exists(profile + "/scripts/python/keep_me.py"));
    EXPECT_EQ(QString::fromStdString(read_file(profile + "/scripts/brelvik_shelf_tool.py")),
              HOUDINI_SHELF_SCRIPT_BODY());
}

TEST_F(Installer, PythonrcBlockIsAddedOnceAndForeignFilesStay) {
    const std::string block = houdini_pythonrc_block().toStdString();
    ASSERT_FALSE(block.empty());
    // The first and last lines mark the block in the user's file, and the final line feed keeps
    // whatever follows on a line of its own.
    EXPECT_EQ(block.rfind("# --- Quorvane: scripts/python/quorvane sys.path v2 ---\n", 0), 0u);
    EXPECT_TRUE(block.ends_with("# --- End Quorvane: scripts/python/quorvane sys.path v2 ---\n"));
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;  // after two installs
    };
    // A lone e9 byte followed by a line feed is not valid UTF-8. Such a file is left byte for byte
    // as it was, and the install still counts as a success.
    const std::string latin1 = "# caf\xe9\nx = 1\n";
    // Where the last line has no line feed, one is added first; otherwise the block's first line
    // would be joined to the user's code as "x = 1# ---".
    const Case cases[] = {
        {"missing", std::nullopt, block},
        {"no final line feed", "x = 1", "x = 1\n" + block},
        {"final line feed", "x = 1\n", "x = 1\n" + block},
        {"not UTF-8", latin1, latin1},
        {"already has the block", "a\n" + block + "b\n", "a\n" + block + "b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString profile = mkdir(QString("profiles/") + c.name);
        const QString rc = profile + "/scripts/pythonrc.py";
        // No value means that the file is not created, which differs from an empty one.
        if (c.before) write_file(rc, *c.before);
        // Installed twice on purpose: the second run must find the block and not add another.
        EXPECT_TRUE(install_houdini(bundle, {profile}).ok);
        EXPECT_TRUE(install_houdini(bundle, {profile}).ok);
        EXPECT_EQ(read_file(rc), c.after);
    }
}

TEST_F(Installer, BlenderVersionFoldersAreFoundNewestFirst) {
    // The numbers are compared part by part, so 4.10 is newer than 4.2, where a comparison as text
    // would put 4.2 first. Names other than two numbers with a dot are passed over. Only the
    // version folders exist here, and scripts/addons is returned without being there.
    for (const char* d : {"3.4", "4.10", "4.2", "config", "4.2.1"}) mkdir(QString("xdg/blender/") + d);
    EXPECT_EQ(relative_to(xdg + "/blender", find_blender_addons_dirs()),
              QStringList({"4.10/scripts/addons", "4.2/scripts/addons", "3.4/scripts/addons"}));

    // A relative XDG_CONFIG_HOME would point into the working folder; ~/.config stands in.
    env.set("XDG_CONFIG_HOME", "relative/config");
    mkdir("home/.config/blender/2.93");
    EXPECT_EQ(find_blender_addons_dirs(), QStringList({home + "/.config/blender/2.93/scripts/addons"}));

    // This variable wins over the version folders, which still exist at this point.
    env.set("BLENDER_USER_SCRIPTS", path("scripts"));
    EXPECT_EQ(find_blender_addons_dirs(), QStringList({path("scripts/addons")}));
}

TEST_F(Installer, BlenderInstallRenamesModuleAndWritesAnInitialiserBlenderAccepts) {
    const QString addons = path("addons");
    const InstallTargetResult r = install_blender(bundle, {addons});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, "Add-on 'brelvik_importer' installed — enable in Edit > Preferences > Add-ons.");
    const QString pkg = addons + "/brelvik_importer";
    EXPECT_EQ(r.paths, QStringList({pkg}));
    // The module changes from import_BK.py to import_bk.py on the way, and the name must match the
    // import line in __init__.py. The bundle ships no __init__.py in this test, so the one found
    // here was generated.
    EXPECT_EQ(QDir(pkg).entryList(QDir::Files, QDir::Name),
              QStringList({"__init__.py", "bk_manifest.py", "import_bk.py"}));
    EXPECT_EQ(read_file(pkg + "/bk_manifest.py"), read_file(host_manifest_reader_path()));
    const std::string init = read_file(pkg + "/__init__.py");
    EXPECT_NE(init.find("bl_info"), std::string::npos);
    EXPECT_NE(init.find("\"blender\": (2, 80, 0)"), std::string::npos);
    EXPECT_NE(init.find("\"category\": \"Import-Export\""), std::string::npos);
    EXPECT_NE(init.find("from .import_bk import register, unregister"), std::string::npos);
    QProcess py;
    // This compiles the file without running it, so the syntax is checked and no Blender modules
    // are needed.
    py.start("python3", {"-m", "py_compile", pkg + "/__init__.py"});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

TEST_F(Installer, ReinstallOverwritesAndKeepsSourceTimes) {
    const QString addons = path("addons");
    // When the bundle has an __init__.py of its own, that one is copied and none is generated.
    write_file(bundle + "/BLENDER_ADDON/brelvik_importer/__init__.py", "# shipped v1\n");
    ASSERT_TRUE(install_blender(bundle, {addons}).ok);

    const QString module = bundle + "/BLENDER_ADDON/import_BK.py";
    // Changed after the first install, so that the second has to replace files that are already
    // there.
    write_file(module, "# v2\n");
    write_file(bundle + "/BLENDER_ADDON/brelvik_importer/__init__.py", "# shipped v2\n");
    // A time far in the past cannot match by chance: a copy that took the present time would fail
    // the last check.
    const QDateTime old_time = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        // Set after the new text is written, since writing would change the time again. The block
        // closes the file before the install reads it.
        QFile f(module);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(install_blender(bundle, {addons}).ok);
    const QString target = addons + "/brelvik_importer/import_bk.py";
    EXPECT_EQ(read_file(target), "# v2\n");
    EXPECT_EQ(read_file(addons + "/brelvik_importer/__init__.py"), "# shipped v2\n");
    EXPECT_EQ(QFileInfo(target).lastModified(), old_time);
}

TEST_F(Installer, CinemaFoldersComeFromMaxonEntries) {
    // Names with "Cinema 4D" or "c4d" are taken, and Redshift, another product in the same folder,
    // is not. The library/scripts part does not exist yet, so the install has to create it.
    for (const char* d : {"Maxon Cinema 4D 2024_A1B2", "c4d_other", "Redshift"})
        mkdir(QString("appdata/Maxon/") + d);
    // The second root does not exist and simply adds nothing.
    QStringList dirs = c4d_script_dirs_in({appdata + "/Maxon", path("missing/Maxon")});
    // Sorted because the order of the folders is not what is checked here.
    dirs.sort();
    EXPECT_EQ(relative_to(appdata + "/Maxon", dirs),
              QStringList({"Maxon Cinema 4D 2024_A1B2/library/scripts", "c4d_other/library/scripts"}));
    const InstallTargetResult r = install_c4d(bundle, dirs);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Script installed — run via Extensions > Script Manager or User Scripts.");
    for (const QString& d : dirs) EXPECT_TRUE(QFileInfo(d + "/Import_BK_C4D.py").isFile()) << d.toStdString();
}

TEST_F(Installer, WindowsBlenderEntriesNeedTheirAddonsFolder) {
    // In contrast to the search under XDG_CONFIG_HOME, scripts/addons must already exist here: 4.0
    // has only scripts and is left out.
    for (const char* d : {"3.6/scripts/addons", "4.1/scripts/addons", "4.0/scripts", "config"})
        mkdir(QString("appdata/Blender Foundation/Blender/") + d);
    EXPECT_EQ(relative_to(appdata + "/Blender Foundation/Blender",
                          blender_windows_addons_in(appdata + "/Blender Foundation/Blender")),
              QStringList({"4.1/scripts/addons", "3.6/scripts/addons"}));
}

TEST_F(Installer, ProblemsBecomeNotOkResults) {
    const QString empty = mkdir("empty_bundle");
    // A regular file stands where a target folder should be, so no folder can be made below it.
    // Unlike a write protection, this also stops a user with full rights.
    const QString blocked = path("blocked");
    write_file(blocked, "a file where a folder should go");
    struct Case {
        const char* target;
        std::function<InstallTargetResult()> run;
        const char* message;
    };
    // For each host the cases go through a bundle without the script, a search that finds no
    // target, and a target that cannot be written. The bundle is looked at first: the empty one is
    // reported although home is a valid folder. The calls sit in lambdas so that each runs inside
    // the loop, and none of them may throw.
    const Case cases[] = {
        {"Houdini", [&] { return install_houdini(empty, {home}); }, "HOUDINI_ADDON not found in app bundle."},
        {"Houdini", [&] { return install_houdini(bundle); },
         "No Houdini preferences folder found (e.g. Documents/houdini20.5)."},
        {"Houdini", [&] { return install_houdini(bundle, {blocked}); },
         "Could not write to any Houdini scripts/python/quorvane folder."},
        {"Blender", [&] { return install_blender(empty, {home}); }, "import_BK.py not found in bundle."},
        {"Blender", [&] { return install_blender(bundle); },
         "No Blender addons folder found. Enable in Blender once, or set path in QVN Setup."},
        {"Blender", [&] { return install_blender(bundle, {blocked}); },
         "Could not write Blender add-on package."},
        {"Cinema 4D", [&] { return install_c4d(empty, {home}); }, "Import_BK_C4D.py not found in bundle."},
        {"Cinema 4D", [&] { return install_c4d(bundle); },
         "No Cinema 4D library/scripts folder found under %AppData%/Maxon."},
        {"Cinema 4D", [&] { return install_c4d(bundle, {blocked}); }, "Could not copy script to Cinema 4D."},
    };
    for (const Case& c : cases) {
        const InstallTargetResult r = c.run();
        EXPECT_EQ(r.target, c.target);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.paths.isEmpty());
    }
}

TEST_F(Installer, HoudiniWithoutItsStartUpFilesIsNotOk) {
    // A packaged run from this test's folder, which holds no src/resources: the shelf tool and the
    // pythonrc block are missing, so nothing is installed and the message names them.
    env.set("BRELVIK_PACKAGED_RUN", "1");
    // Makes sure that the folder really is absent; otherwise the install could succeed and the
    // test would say nothing about the missing files.
    ASSERT_FALSE(QFileInfo(resources_dir() + "/dcc").exists()) << resources_dir().toStdString();
    const QString profile = mkdir("home/houdini20.5");
    const InstallTargetResult r = install_houdini(bundle, {profile});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Missing from the installation: houdini_pythonrc_block.py, houdini_shelf_tool.py in " +
                  QDir::toNativeSeparators(resources_dir() + "/dcc") + ".");
    EXPECT_TRUE(r.paths.isEmpty());
    // The needed files are checked before the first copy, so a failed install does not leave half
    // of its files in the profile.
    EXPECT_TRUE(QDir(profile).isEmpty()) << "nothing written into the profile";
}

TEST_F(Installer, DataRootIsTheFirstCandidateHoldingHoudiniAddon) {
    // The bundle holds HOUDINI_ADDON and is therefore taken as it is.
    EXPECT_EQ(resolve_bundled_root(bundle), bundle);
    // This test binary runs from the build tree, a development run: the source tree holds the folders.
    const QString source = resolve_bundled_root(path("nothing_here"));
    EXPECT_TRUE(QFileInfo(source + "/HOUDINI_ADDON").isDir()) << source.toStdString();

    // In a packaged run there is no source tree to fall back on, so the given root comes back even
    // though it does not hold the folder.
    env.set("BRELVIK_PACKAGED_RUN", "1");
    EXPECT_EQ(resolve_bundled_root(path("nothing_here")), path("nothing_here"));
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow. The check in between is an EXPECT, which goes on after a failure and so cannot skip
    // that step.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    EXPECT_EQ(resolve_bundled_root("bundle"), bundle) << "relative roots are made absolute";
    QDir::setCurrent(cwd);
}

TEST_F(Installer, ConfigAndLogFallBackToHomeWithoutAppdata) {
    env.unset("APPDATA");
    // Asking for the folder also creates it, as the next check shows: nothing else in this test
    // makes it.
    EXPECT_EQ(brelvik_config_dir(), home + "/Brelvik/config");
    EXPECT_TRUE(QFileInfo(home + "/Brelvik/config").isDir());
    EXPECT_EQ(default_install_log_path(), home + "/Brelvik/logs/dcc_plugin_install.log");
}

// The shelf tool, its launcher and the pythonrc block run under a stand-in for Houdini's module.
TEST_F(Installer, HoudiniTextsFindTheInstalledScripts) {
    write_file(path("fake/hou.py"), R"py(import json, os


def _record(*items):
    with open(os.environ["BK_FAKE_LOG"], "a", encoding="utf-8") as f:
        f.write(json.dumps(items, ensure_ascii=False) + "\n")


def getenv(name, default=None):
    return os.environ.get(name, default)


def expandString(text):
    return os.path.expandvars(text)


class ui:
    @staticmethod
    def displayMessage(text, title=None, **kwargs):
        _record("message", text, title)

    @staticmethod
    def selectFromList(choices, exclusive=False, message=None, **kwargs):
        _record("select", list(choices), exclusive, message)
        return (int(os.environ["BK_PICK"]),)
)py");
    // The two import scripts are replaced by ones that only record that they were called. This has
    // to happen before install_houdini, which copies them into the profile.
    write_file(bundle + "/HOUDINI_ADDON/Import_BK_Solaris.py",
               "import hou\n\n\ndef import_brelvik_solaris():\n    hou._record('solaris')\n");
    write_file(bundle + "/HOUDINI_ADDON/Import_BK_Obj.py",
               "import hou\n\n\ndef import_brelvik_obj():\n    hou._record('obj')\n");
    const QString profile = mkdir("home/houdini20.5");
    // A second folder whose name starts like a profile but holds nothing, so the texts have to get
    // past it to the real one.
    mkdir("home/houdini_empty");
    ASSERT_TRUE(install_houdini(bundle).ok);
    const QString launcher = path("launcher.py");
    write_file(launcher, HOUDINI_SHELF_LAUNCHER().toStdString());
    const QString rc = profile + "/scripts/pythonrc.py";
    // Runs the pythonrc file and prints the first entry of sys.path, which shows that the block
    // puts the scripts folder in front and not at the end.
    const QString print_path = "import sys; exec(open(sys.argv[1]).read()); print(sys.path[0])";

    // The line that the choice dialog leaves in the log. It comes first in each case that gets as
    // far as an import, followed by the name of the script that ran.
    const std::string select =
        R"js(["select", ["🟠 Solaris (Karma/Redshift MtlX)", "🟢 Native /obj (Karma/Redshift)"], true, )js"
        R"js("Choose Brelvik Import Target"])js"
        "\n";
    struct Case {
        const char* name;
        QStringList args;
        QString home_dir, user_dir, pick;
        std::string log, out;
    };
    const std::string scripts_dir = (profile + "/scripts/python/quorvane\n").toStdString();
    // Pick 0 leads to Solaris and 1 to /obj. The folder "elsewhere" is never created, so with it
    // as home the scripts can be found only through HOUDINI_USER_DIR, and without that variable
    // the launcher and the shelf tool must show a message. They still end with code 0 then, as a
    // message is not a crash.
    const Case cases[] = {
        {"launcher, Solaris", {launcher}, home, "", "0", select + "[\"solaris\"]\n", ""},
        {"launcher, /obj", {launcher}, home, "", "1", select + "[\"obj\"]\n", ""},
        {"launcher via HOUDINI_USER_DIR",
         {launcher},
         path("elsewhere"),
         profile,
         "1",
         select + "[\"obj\"]\n",
         ""},
        {"launcher, nothing installed",
         {launcher},
         path("elsewhere"),
         "",
         "0",
         "[\"message\", \"Cannot find brelvik_shelf_tool.py\\nHOUDINI_USER_DIR=None\\nReinstall from "
         "Quorvane "
         "(Setup / Plugins), or paste the latest launcher from the install dialog.\", \"Brelvik\"]\n",
         ""},
        {"shelf tool, nothing installed",
         {profile + "/scripts/brelvik_shelf_tool.py"},
         path("elsewhere"),
         "",
         "0",
         "[\"message\", \"Cannot find Brelvik folder scripts/python/quorvane. Reinstall from Quorvane (Setup "
         "/ "
         "Plugins).\", \"Brelvik\"]\n",
         ""},
        {"pythonrc", {"-c", print_path, rc}, home, "", "0", "", scripts_dir},
        {"pythonrc via HOUDINI_USER_DIR",
         {"-c", print_path, rc},
         path("elsewhere"),
         profile,
         "0",
         "",
         scripts_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = path("hou.log");
        QFile::remove(log);
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("PYTHONPATH", path("fake"));
        pe.insert("HOME", c.home_dir);
        pe.insert("BK_FAKE_LOG", log);
        pe.insert("BK_PICK", c.pick);
        // Keeps Python from leaving compiled files beside the scripts it imports.
        pe.insert("PYTHONDONTWRITEBYTECODE", "1");
        // Removed and not set to an empty text, because the two differ for the script: the
        // expected message shows None, which an empty value would not give.
        if (c.user_dir.isEmpty())
            pe.remove("HOUDINI_USER_DIR");
        else
            pe.insert("HOUDINI_USER_DIR", c.user_dir);
        QProcess py;
        py.setProcessEnvironment(pe);
        py.start("python3", c.args);
        // Also fails when python3 cannot be started. The time limit keeps a script that hangs from
        // blocking the whole run.
        ASSERT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        EXPECT_EQ(py.readAllStandardOutput().toStdString(), c.out);
        EXPECT_EQ(QFileInfo::exists(log) ? read_file(log) : std::string(), c.log);
    }
}
