// The setup page's Blender button against the real Blender: the add-on lands where Blender's first
// start made its version folder, and Blender then lists, enables and registers it.
#include "core/hosts/dcc_paths.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/setup/setup_tab.h"
#include "ui/widgets/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace brelvik;

namespace {

// The real Blender this test drives. SetUp skips the test where it cannot be run.
const QString BLENDER = "/usr/bin/blender";

// Takes major and minor from the line that starts with "Blender": "Blender 4.2.1" gives "4.2". The
// multiline option lets ^ match at any line start, so text printed before that line does no harm.
// Empty when nothing matches, which SetUp treats as a failure.
QString blender_version() {
    const test::ProcessResult r = test::run_program(BLENDER, {"--version"}, {}, 60000);
    const auto m = QRegularExpression("^Blender (\\d+\\.\\d+)", QRegularExpression::MultilineOption)
                       .match(QString::fromStdString(r.out));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Redirects the home and application data folders into a temporary one, so neither the installer
// nor Blender works on the real user's files.
class BlenderButton : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(BLENDER).isExecutable()) GTEST_SKIP() << "Blender is not installed";
        version = blender_version();
        ASSERT_FALSE(version.isEmpty());
        home = tmp.filePath("home");
        QDir().mkpath(home);
        env.set("HOME", home);
        env.set("APPDATA", tmp.filePath("appdata"));
        // Blender and the installer both take ~/.config when XDG_CONFIG_HOME is not set.
        for (const char* v : {"XDG_CONFIG_HOME", "BLENDER_USER_SCRIPTS", "LOCALAPPDATA"}) env.unset(v);
        // Keeps the boxes for the tests to check. A test has to put the hooks in force itself with
        // a ScopedDialogHooks before it presses the button.
        hooks.message = [this](QWidget*, const MessageBoxSpec& box) { boxes.push_back(box); };
    }

    // Sets the Blender field as a user would and presses the install button.
    void press_install(SetupTab& tab) {
        QLineEdit* edit = tab.path_edit("blender");
        edit->setText(BLENDER);
        // setText() does not emit editingFinished, so the signal that normally follows typing has
        // to be sent by hand.
        emit edit->editingFinished();
        tab.btn_blender_install->click();
    }

    // Members are destroyed in reverse order, so env goes before the folder its variables point
    // into is deleted.
    QTemporaryDir tmp;
    test::ScopedEnv env;
    QString version, home;
    DialogHooks hooks;
    std::vector<MessageBoxSpec> boxes;
};

}  // namespace

TEST_F(BlenderButton, InstallsIntoTheVersionFolderAndBlenderEnablesIt) {
    QDir().mkpath(home + "/.config/blender/" + version);  // as after Blender's first start
    const ScopedDialogHooks scope(hooks);
    SetupTab tab;
    press_install(tab);
    // Fatal, because boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    const QString package = home + "/.config/blender/" + version + "/scripts/addons/brelvik_importer";
    EXPECT_EQ(boxes[0].title, QString::fromUtf8("Blender — Brelvik"));
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Add-on 'brelvik_importer' installed — enable in Edit > "
                                               "Preferences > Add-ons.\n\n") +
                                 package);
    EXPECT_TRUE(QFileInfo(package + "/import_bk.py").isFile());

    // The stored path is the one that starts Blender.
    Json stored = default_dcc_paths();
    // Reads the path back from the tab's own file, so the launch below uses what was saved and not
    // what was typed.
    ASSERT_TRUE(load_dcc_paths(stored, tab.dcc_path_file));
    const QString blender = dcc_path(stored, "blender");
    ASSERT_EQ(blender, BLENDER);
    const QString check = QStringLiteral(BRELVIK_SOURCE_DIR) + "/tests/blender/addon_check.py";
    // Without --python-exit-code Blender would exit with 0 even when the script raises an
    // exception. HOME is handed over so that Blender looks for add-ons where the installer put
    // them.
    const test::ProcessResult r =
        test::run_program(blender, {"-b", "--factory-startup", "--python-exit-code", "1", "--python", check},
                          {"HOME=" + home}, 240000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The exit status alone would not show that the script got as far as its success line.
    EXPECT_NE(r.out.find("BRELVIK ADDON OK"), std::string::npos) << r.out << r.err;
}

TEST_F(BlenderButton, BlenderThatNeverRanGetsTheNotOkMessage) {
    const ScopedDialogHooks scope(hooks);
    SetupTab tab;
    press_install(tab);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text,
              "No Blender addons folder found. Enable in Blender once, or set path in QVN Setup.");
    // The installer must not make the folder itself: home holds no Blender folder before the
    // click, and none may be there after it.
    EXPECT_FALSE(QFileInfo::exists(home + "/.config/blender"));
}
