/*
 * Exercises the setup page: the executable paths it stores, the reminder preference, the install
 * buttons and the layout. A path entered or browsed goes into the tab's dcc_paths and from there
 * to dcc_paths.json, and the tests compare field, memory and file. The install buttons copy from
 * the bundle folder into host profiles that a test makes first, then report in a message box or,
 * for Houdini, in a dialog of its own. A paths file or preference has to be in place before the
 * tab is built, because that is when it is read.
 */
#include "ui/setup/setup_tab.h"
#include "setup_fixture.h"

#include "core/base/app_preferences.h"
#include "core/hosts/dcc_paths.h"
#include "ui/setup/houdini_install_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace brelvik;
using brelvik::test::read_file;
using brelvik::test::write_file;

namespace {

class SetupPage : public test::SetupFixture {
protected:
    // Both roots are pointed at the fixture's small bundle after the tab is built, so installs
    // copy from there and not from the application's own folder.
    std::unique_ptr<SetupTab> make_tab() {
        auto tab = std::make_unique<SetupTab>();
        tab->app_root = bundle;
        tab->base_dir = bundle;
        return tab;
    }
    // Entering text (as a paste would; QTest types ASCII only) and pressing Return finishes the
    // field's editing as leaving it would.
    static void type_path(SetupTab& tab, const QString& key, const QString& text) {
        // A failed ASSERT leaves only this helper; the calling test goes on. It also needs a
        // function returning void, which is why nothing is handed back.
        QLineEdit* edit = tab.path_edit(key);
        ASSERT_NE(edit, nullptr) << key.toStdString();
        edit->clear();
        edit->insert(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    std::string paths_file() const { return read_file(config_file("dcc_paths.json")); }
};

// findChildren() searches the whole tree below the widget, so labels in nested boxes are included.
QStringList labels_of(const QWidget& w) {
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>()) out << l->text();
    return out;
}

}  // namespace

TEST_F(SetupPage, PathsFileKeepsUnknownKeysAndWritesHostKeysFirst) {
    write_file(config_file("dcc_paths.json"),
               R"({"blender": "/usr/bin/blender", "last_batch": {"n": [1, 2]}})");
    auto tab = make_tab();
    EXPECT_EQ(tab->path_edit("blender")->text(), "/usr/bin/blender");
    EXPECT_EQ(tab->path_edit("c4d")->text(), "");
    EXPECT_EQ(tab->path_edit("houdini")->text(), "");

    type_path(*tab, "c4d", "  /opt/maxon/Cinema 4D  ");
    // The whole text is compared, so this fixes the four-space indent, the missing newline at the
    // end and the order. "houdini" is written although it is empty, the blanks around the c4d path
    // are gone, and the unknown "last_batch" comes through with its nested list.
    EXPECT_EQ(paths_file(),
              "{\n"
              "    \"blender\": \"/usr/bin/blender\",\n"
              "    \"c4d\": \"/opt/maxon/Cinema 4D\",\n"
              "    \"houdini\": \"\",\n"
              "    \"last_batch\": {\n"
              "        \"n\": [\n"
              "            1,\n"
              "            2\n"
              "        ]\n"
              "    }\n"
              "}");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SetupPage, NonAsciiPathIsEscapedAndReadsBack) {
    const QString p = QString::fromUtf8("/home/josé/Blender é/blender");
    {
        auto tab = make_tab();
        type_path(*tab, "blender", p);
    }
    const std::string bytes = paths_file();
    EXPECT_NE(bytes.find("/home/jos\\u00e9/Blender \\u00e9/blender"), std::string::npos) << bytes;
    // A second tab has nothing but the file to read from, so the path must survive the trip to
    // disk and back.
    auto again = make_tab();
    EXPECT_EQ(again->path_edit("blender")->text(), p);
    EXPECT_EQ(dcc_path(again->dcc_paths, "blender"), p);
}

TEST_F(SetupPage, EmptiedFieldKeepsTheStoredPath) {
    // Written on one line on purpose: a save would spread it over several indented lines, so equal
    // bytes prove that none took place.
    write_file(config_file("dcc_paths.json"), R"({"blender": "/old/blender", "c4d": "", "houdini": ""})");
    const std::string before = read_file(config_file("dcc_paths.json"));
    auto tab = make_tab();
    type_path(*tab, "blender", "   ");
    EXPECT_EQ(paths_file(), before) << "nothing was written";
    EXPECT_EQ(dcc_path(tab->dcc_paths, "blender"), "/old/blender");
    // Covers the truly empty field, after the one with blanks, and sends the signal directly
    // instead of pressing Return.
    tab->path_edit("blender")->clear();
    emit tab->path_edit("blender")->editingFinished();
    EXPECT_EQ(paths_file(), before);
}

TEST_F(SetupPage, BrowseWritesAtOnceWithNativeSeparators) {
    auto tab = make_tab();
    // A cancelled browse must not even create the file, which is why its absence is checked and
    // not its content.
    dialogs.file_answer = "";  // cancelled
    tab->browse_buttons["houdini"]->click();
    EXPECT_FALSE(QFileInfo::exists(config_file("dcc_paths.json")));

    dialogs.file_answer = "/opt/hfs20.5/bin/houdinifx";
    // No Return follows: choosing a file alone has to update the field, the memory and the file.
    tab->browse_buttons["houdini"]->click();
    ASSERT_EQ(dialogs.files_asked.size(), 2u);
    EXPECT_EQ(dialogs.files_asked[1].title, "Select houdini Executable");
    // Linux programs have no extension, so every file is offered first.
    EXPECT_EQ(dialogs.files_asked[1].filter, "All Files (*);;Executables (*.exe)");
    EXPECT_EQ(tab->path_edit("houdini")->text(), QDir::toNativeSeparators("/opt/hfs20.5/bin/houdinifx"));
    EXPECT_EQ(dcc_path(tab->dcc_paths, "houdini"), QDir::toNativeSeparators("/opt/hfs20.5/bin/houdinifx"));
    EXPECT_NE(paths_file().find("\"houdini\": \"/opt/hfs20.5/bin/houdinifx\""), std::string::npos);
    // The next browse starts where the current executable lies.
    tab->browse_buttons["houdini"]->click();
    // Only the folder of the stored program is passed on, not the program's path.
    EXPECT_EQ(dialogs.files_asked[2].dir, "/opt/hfs20.5/bin");
}

TEST_F(SetupPage, MalformedFileGivesEmptyFields) {
    // An object that is cut off, a list where an object belongs, bytes that are not UTF-8, and a
    // number where a path belongs. Each one falls back to the defaults as a whole.
    for (const char* bad : {"{\"blender\": \"/x\"", "[1, 2]", "\xFF\xFE\x00{", "{\"blender\": 42}"}) {
        write_file(config_file("dcc_paths.json"), bad);
        auto tab = make_tab();
        for (const char* key : DCC_PATH_KEYS) EXPECT_EQ(tab->path_edit(key)->text(), "") << bad << key;
        EXPECT_EQ(tab->dcc_paths, default_dcc_paths()) << bad;
    }
    // The next edit replaces the broken file with a whole one.
    auto tab = make_tab();
    type_path(*tab, "c4d", "/c4d");
    Json back = default_dcc_paths();
    // The load reporting success shows that the file can be read again, and the value below that
    // the edit is in it.
    EXPECT_TRUE(load_dcc_paths(back, config_file("dcc_paths.json")));
    EXPECT_EQ(dcc_path(back, "c4d"), "/c4d");
}

TEST_F(SetupPage, FailedSaveIsPrintedAndShown) {
    // With a plain file where the config folder belongs, the save cannot create its target.
    write_file(appdata + "/Brelvik/config", "a file where the folder belongs");
    auto tab = make_tab();
    // A real box takes the focus, which finishes the field's editing once more.
    DialogHooks refocus;
    // Finishes the edit again while the box is still being handled. A second failing save at this
    // point would open another box, which would come back here in turn, so one message in the end
    // shows that the page does not re-enter. The box is recorded by hand because this hook now
    // receives it.
    refocus.message = [&](QWidget*, const MessageBoxSpec& box) {
        dialogs.messages.push_back(box);
        emit tab->path_edit("blender")->editingFinished();
    };
    // Declared after the tab, so the hook that refers to the tab is taken away before the tab is
    // destroyed.
    const ScopedDialogHooks scope(refocus);
    testing::internal::CaptureStdout();
    type_path(*tab, "blender", "/usr/bin/blender");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error saving dcc paths: "), std::string::npos) << out;
    ASSERT_EQ(dialogs.messages.size(), 1u) << "one box for one edit";
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Error saving dcc paths: "));
    // The failed save does not throw away the user's entry: it stays in use for this session.
    EXPECT_EQ(dcc_path(tab->dcc_paths, "blender"), "/usr/bin/blender") << "kept in memory";
    EXPECT_EQ(read_file(appdata + "/Brelvik/config"), "a file where the folder belongs");
}

TEST_F(SetupPage, PreferenceCheckBoxReadsAndWritesTheReminder) {
    // Set to off before the tab is built, so an unchecked box shows that the stored value was
    // read. The clicks are then checked through the preference itself and not through the box.
    ASSERT_TRUE(set_show_ai_pdf_compat_reminder(false));
    auto tab = make_tab();
    EXPECT_FALSE(tab->chk_ai_reminder->isChecked());
    tab->chk_ai_reminder->click();
    EXPECT_TRUE(show_ai_pdf_compat_reminder());
    tab->chk_ai_reminder->click();
    EXPECT_FALSE(show_ai_pdf_compat_reminder());
    EXPECT_EQ(tab->chk_ai_reminder->text(),
              "Show reminder when opening Adobe Illustrator (.ai) files (\"Create PDF Compatible File\")");
}

TEST_F(SetupPage, InstallAllWritesTheLogAndShowsItsPath) {
    // Houdini and Blender get a profile and Cinema 4D none, so one run yields two successes and a
    // failure, and the failure must still leave a full report.
    mkdir("home/houdini20.5");
    mkdir("xdg/blender/3.4");
    auto tab = make_tab();
    tab->btn_install_all->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const MessageBoxSpec& box = dialogs.messages[0];
    EXPECT_EQ(box.title, "Installation plugins 3D");
    const QStringList lines = box.text.split('\n');
    // One line for each of the three hosts, a blank line and the log's path. The count is asserted
    // because the lines are read by index below.
    ASSERT_EQ(lines.size(), 5) << box.text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Houdini: Installed 6 scripts")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Blender: Add-on 'brelvik_importer' installed"))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Cinema 4D: No Cinema 4D library/scripts folder found under %AppData%/Maxon.");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Journal : " + log_file());
    const std::string log = read_file(log_file());
    EXPECT_EQ(log.rfind("Brelvik DCC plugin install\n\n[OK] Houdini: ", 0), 0u) << log;
    EXPECT_NE(log.find("[FAIL] Cinema 4D: "), std::string::npos) << log;
    // The bundle holds import_BK.py, but the installed module is named in lower case.
    EXPECT_TRUE(QFileInfo(xdg + "/blender/3.4/scripts/addons/brelvik_importer/import_bk.py").isFile());
}

TEST_F(SetupPage, PerHostButtonsWriteNoLog) {
    mkdir("home/houdini20.5");
    mkdir("xdg/blender/3.4");
    auto tab = make_tab();
    // Lies outside the home folder, so files found there can come only from the folder button and
    // not from the automatic search.
    dialogs.folder_answer = mkdir("chosen/houdini19.5");
    for (QPushButton* b :
         {tab->btn_houdini_auto, tab->btn_houdini_folder, tab->btn_blender_install, tab->btn_c4d_install})
        b->click();
    EXPECT_EQ(dialogs.dialogs_run, 2) << "one Houdini dialog per Houdini button";
    // Blender and Cinema 4D report in plain message boxes, one each, while the Houdini results are
    // counted as dialogs above.
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(log_file()));
    EXPECT_TRUE(QFileInfo(path("chosen/houdini19.5/scripts/python/quorvane/Import_BK.py")).isFile());
}

TEST_F(SetupPage, HoudiniIntoAChosenProfileShowsGreenResult) {
    auto tab = make_tab();
    dialogs.folder_answer = "";
    tab->btn_houdini_folder->click();
    EXPECT_EQ(dialogs.dialogs_run, 0) << "cancelled: nothing installed, nothing shown";
    ASSERT_EQ(dialogs.folders_asked.size(), 1u);
    EXPECT_EQ(dialogs.folders_asked[0].title, "Select your Houdini preferences folder (e.g., houdini20.5)");
    // The picker starts in Documents below the home folder, although the test never made that
    // folder.
    EXPECT_EQ(dialogs.folders_asked[0].dir, home + "/Documents");

    const QString profile = mkdir("prefs/houdini20.5");
    dialogs.folder_answer = profile;
    dialogs.on_dialog = [&](QDialog& d) {
        auto* h = qobject_cast<HoudiniInstallDialog*>(&d);
        EXPECT_NE(h, nullptr);
        // ASSERT cannot be used in a function that returns a value, so the cast is checked with
        // EXPECT and a wrong dialog leaves here before the pointer is used.
        if (!h) return int(QDialog::Rejected);
        EXPECT_EQ(h->windowTitle(), QString::fromUtf8("Houdini — Brelvik"));
        // The "1" that ends this prefix is the number of profiles written to, here the chosen
        // folder alone.
        EXPECT_TRUE(
            h->message_label->text().startsWith("Installed 6 scripts under scripts/python/quorvane in 1"));
        EXPECT_TRUE(h->message_label->styleSheet().contains("#58D68D"));
        const QStringList labels = labels_of(*h);
        EXPECT_TRUE(labels.contains("Installed in:"));
        EXPECT_TRUE(labels.contains(profile + "/scripts/python/quorvane"));
        // The hint is left out after a success; the test without a profile expects it to be there.
        EXPECT_EQ(h->old_shelf_hint, nullptr);
        EXPECT_EQ(h->code_edit->toPlainText(), HOUDINI_SHELF_TOOL());
        return int(QDialog::Accepted);
    };
    tab->btn_houdini_folder->click();
    EXPECT_EQ(dialogs.dialogs_run, 1);
    EXPECT_TRUE(QFileInfo(profile + "/scripts/brelvik_shelf_tool.py").isFile());
}

TEST_F(SetupPage, HoudiniWithoutProfileShowsRedResultAndTheLauncher) {
    auto tab = make_tab();
    // The clipboard is shared by the whole process, so text left from elsewhere could otherwise
    // pass for a working copy button.
    QApplication::clipboard()->clear();
    dialogs.on_dialog = [&](QDialog& d) {
        auto* h = qobject_cast<HoudiniInstallDialog*>(&d);
        EXPECT_NE(h, nullptr);
        if (!h) return int(QDialog::Rejected);
        EXPECT_EQ(h->message_label->text(),
                  "No Houdini preferences folder found (e.g. Documents/houdini20.5).");
        EXPECT_TRUE(h->message_label->styleSheet().contains("#F1948A"));
        EXPECT_FALSE(labels_of(*h).contains("Installed in:"));
        // The launcher code and the hint are offered even though nothing was installed, so the
        // dialog is still of use after a failure.
        EXPECT_NE(h->old_shelf_hint, nullptr);
        EXPECT_FALSE(h->code_edit->toPlainText().isEmpty());
        EXPECT_TRUE(h->code_edit->isReadOnly());
        EXPECT_EQ(h->code_edit->lineWrapMode(), QPlainTextEdit::NoWrap);
        h->btn_copy->click();
        EXPECT_EQ(QApplication::clipboard()->text(), HOUDINI_SHELF_TOOL());
        // Shown first, so that being hidden after the OK click really means it was closed.
        h->show();
        h->btn_ok->click();
        EXPECT_EQ(h->result(), int(QDialog::Accepted));
        EXPECT_FALSE(h->isVisible());
        return h->result();
    };
    tab->btn_houdini_auto->click();
    EXPECT_EQ(dialogs.dialogs_run, 1);
}

TEST_F(SetupPage, BlenderAndCinema4DBoxesShowMessageAndPaths) {
    mkdir("xdg/blender/3.4");
    auto tab = make_tab();
    tab->btn_blender_install->click();
    tab->btn_c4d_install->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    const MessageBoxSpec& blender = dialogs.messages[0];
    EXPECT_EQ(blender.title, QString::fromUtf8("Blender — Brelvik"));
    EXPECT_TRUE(blender.selectable_text);
    // The message, a blank line and then the installed folder. Cinema 4D has no folder to name, so
    // its text below ends with the message.
    EXPECT_EQ(blender.text,
              QString::fromUtf8("Add-on 'brelvik_importer' installed — enable in Edit > Preferences > "
                                "Add-ons.\n\n") +
                  xdg + "/blender/3.4/scripts/addons/brelvik_importer");
    const MessageBoxSpec& c4d = dialogs.messages[1];
    EXPECT_EQ(c4d.title, QString::fromUtf8("Cinema 4D — Brelvik"));
    EXPECT_EQ(c4d.text, "No Cinema 4D library/scripts folder found under %AppData%/Maxon.")
        << "no paths, no blank line";
}

TEST_F(SetupPage, OpenFolderButtons) {
    auto tab = make_tab();
    tab->btn_blender_open->click();
    tab->btn_c4d_open->click();
    EXPECT_EQ(dialogs.opened_folders, QStringList({bundle + "/BLENDER_ADDON", bundle + "/C4D_ADDON"}));
    EXPECT_TRUE(dialogs.messages.empty());

    // The folder is swapped on a tab that is already built, so the buttons must look it up at each
    // click. It exists but holds neither add-on folder.
    tab->base_dir = mkdir("empty_bundle");
    tab->btn_blender_open->click();
    tab->btn_c4d_open->click();
    // Still the two from before: a missing folder gives a warning and nothing is opened.
    EXPECT_EQ(dialogs.opened_folders.size(), 2);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    for (const MessageBoxSpec& m : dialogs.messages) {
        EXPECT_EQ(m.title, "Error");
        EXPECT_EQ(m.icon, QMessageBox::Warning);
    }
    EXPECT_EQ(dialogs.messages[0].text, "The BLENDER_ADDON folder could not be found.");
    EXPECT_EQ(dialogs.messages[1].text, "The C4D_ADDON folder could not be found.");
}

TEST_F(SetupPage, GroupsInPageOrderWithTheirMinimumHeights) {
    auto tab = make_tab();
    struct Group {
        const char* title;
        int min_height;
    };
    const Group groups[] = {{"Installation plugins 3D", 0},
                            {"Application preferences", 90},
                            {"🔗 Applications Executable Paths", 180},
                            {"🔵 Blender", 140},
                            {"🟠 Houdini Solaris (Karma / Redshift)", 140},
                            {"🟣 Cinema 4D (v2024 / v2026)", 140}};
    // findChildren() follows the object tree and not the places on screen, so the boxes have to be
    // added to the page in the order in which they are shown.
    const QList<QGroupBox*> boxes = tab->findChildren<QGroupBox*>();
    ASSERT_EQ(boxes.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(boxes[i]->title(), QString::fromUtf8(groups[i].title)) << i;
        // A minimum of 0 accepts any height; only the order and the title count for that group.
        EXPECT_GE(boxes[i]->minimumHeight(), groups[i].min_height) << i;
    }
    EXPECT_EQ(tab->path_edit("c4d")->placeholderText(),
              "C:\\Program Files\\Maxon Cinema 4D 2024\\Cinema 4D.exe");
    // Button texts show every "&" they hold instead of making it a shortcut.
    for (const QPushButton* b : tab->findChildren<QPushButton*>())
        EXPECT_FALSE(QString(b->text()).remove("&&").contains('&')) << b->text().toStdString();
    // Drawn as a single "&" on the button.
    EXPECT_EQ(tab->btn_houdini_auto->text(), "Auto-detect && Install");
    // The row labels are at least 100 wide and never cut, whatever the font.
    tab->resize(1200, 900);
    // Widths mean something only once the layout has run, so the tab is shown and its events are
    // handled before they are read.
    tab->show();
    QApplication::processEvents();
    int labels = 0;
    for (const QLabel* l : tab->findChild<QGroupBox*>("group_paths")->findChildren<QLabel*>()) {
        ++labels;
        // A label that needs 80 pixels must still get 100, and one that needs 140 must get all
        // 140.
        EXPECT_GE(l->width(), std::max(100, l->sizeHint().width())) << l->text().toStdString();
    }
    // Without this count the loop would also pass if it found no labels at all.
    EXPECT_EQ(labels, 3);
}
