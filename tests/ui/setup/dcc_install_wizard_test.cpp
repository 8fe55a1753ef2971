/*
 * Checks when the plugin install wizard is offered and what it leaves on disk. The offer depends
 * on two files in the config folder, the done flag and dcc_paths.json, and either one ends it.
 * Installing runs the checked hosts, writes the log and the flag and leaves the dialog open;
 * "Later" closes it and writes neither, so the offer returns. Every test starts with its own empty
 * config folder, so each file found there was put there by the test or the code it runs.
 */
#include "ui/setup/dcc_install_wizard.h"
#include "../window_fixture.h"
#include "setup_fixture.h"

#include "ui/app/main_window.h"
#include "ui/setup/setup_tab.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

using namespace brelvik;
using brelvik::test::read_file;
using brelvik::test::write_file;

namespace {

class Wizard : public test::SetupFixture {
protected:
    std::string flag() const { return read_file(config_file("dcc_install_wizard_done")); }
    // Kept apart from flag() because some tests expect the file to be absent.
    bool flag_exists() const { return QFileInfo::exists(config_file("dcc_install_wizard_done")); }
};

}  // namespace

TEST_F(Wizard, OfferedOnlyWithoutFlagAndWithoutHostPaths) {
    struct Case {
        bool flag, paths, offered;
    };
    const Case cases[] = {
        {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const Case& c : cases) {
        // The cases share one config folder, so both files are removed before each one sets its
        // own state.
        QFile::remove(config_file("dcc_install_wizard_done"));
        QFile::remove(config_file("dcc_paths.json"));
        if (c.flag) write_file(config_file("dcc_install_wizard_done"), "1\n");
        // An empty object is enough: the file's presence ends the offer, not a stored path.
        if (c.paths) write_file(config_file("dcc_paths.json"), "{}");
        EXPECT_EQ(should_offer_dcc_install_wizard(), c.offered) << c.flag << c.paths;
        dialogs.dialogs_run = 0;
        offer_dcc_install_wizard(nullptr, bundle);
        EXPECT_EQ(dialogs.dialogs_run, c.offered ? 1 : 0) << c.flag << c.paths;
    }
    EXPECT_EQ(dcc_wizard_done_flag(), config_file("dcc_install_wizard_done"));
}

TEST_F(Wizard, WindowOffersItAtFirstStartOnly) {
    QString offered_root;
    // Rejecting writes no flag, so it is the flag written further down, and not this answer, that
    // stops the second window from offering.
    dialogs.on_dialog = [&](QDialog& d) {
        auto* w = qobject_cast<DccInstallWizard*>(&d);
        EXPECT_NE(w, nullptr);
        if (w) offered_root = w->app_root;
        return int(QDialog::Rejected);
    };
    {
        BrelvikApp window;
        EXPECT_EQ(dialogs.dialogs_run, 1);
        EXPECT_EQ(offered_root, default_app_root());
        EXPECT_EQ(window.widgets().main_tabs->currentWidget(), window.widgets().setup_tab);
    }
    // The flag alone ends the offers, and the window still opens on the setup page.
    write_file(config_file("dcc_install_wizard_done"), "1\n");
    BrelvikApp window;
    // The counter was not reset, so 1 still means the first window's offer and no second one.
    EXPECT_EQ(dialogs.dialogs_run, 1);
    EXPECT_EQ(window.widgets().main_tabs->currentWidget(), window.widgets().setup_tab);
    // A paths file made merely by opening the window would end the offer by itself and hide what
    // the flag does.
    EXPECT_FALSE(QFileInfo::exists(config_file("dcc_paths.json")));
}

TEST_F(Wizard, BlenderOnlyInstallsOneHostAndStaysOpen) {
    // Houdini has a profile folder too, so it is left alone because it was unchecked and not
    // because none was found.
    mkdir("home/houdini20.5");
    mkdir("xdg/blender/3.4");
    DccInstallWizard w(nullptr, bundle);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Brelvik — Plugins 3D"));
    for (QCheckBox* c : {w.chk_houdini, w.chk_blender, w.chk_c4d}) EXPECT_TRUE(c->isChecked());
    EXPECT_EQ(w.result_label->text(), "");
    w.chk_houdini->setChecked(false);
    w.chk_c4d->setChecked(false);
    // A dialog that was never shown is not visible either, so without this the check that it stays
    // open would mean nothing.
    w.show();
    w.btn_install->click();

    const QString log = appdata + "/Brelvik/logs/dcc_plugin_install.log";
    EXPECT_EQ(
        w.result_label->text(),
        QString::fromUtf8("Blender: Add-on 'brelvik_importer' installed — enable in Edit > Preferences > "
                          "Add-ons.\n\nLog : ") +
            log);
    EXPECT_EQ(flag(), "1\n");
    EXPECT_FALSE(w.btn_install->isEnabled()) << "a second install is not possible";
    EXPECT_TRUE(w.isVisible()) << "the accepting button does not close the dialog";
    EXPECT_NE(w.result(), int(QDialog::Accepted));
    EXPECT_FALSE(QFileInfo::exists(home + "/houdini20.5/scripts")) << "Houdini was unchecked";
    const std::string text = read_file(log);
    // rfind() from position 0 can match only at the start, so the header and the first result line
    // must open the log.
    EXPECT_EQ(text.rfind("Brelvik DCC plugin install\n\n[OK] Blender: ", 0), 0u) << text;
    EXPECT_EQ(text.find("Houdini"), std::string::npos) << text;
}

TEST_F(Wizard, NothingCheckedWritesHeaderOnlyLogAndTheFlag) {
    DccInstallWizard w(nullptr, bundle);
    for (QCheckBox* c : {w.chk_houdini, w.chk_blender, w.chk_c4d}) c->setChecked(false);
    w.btn_install->click();
    const QString log = appdata + "/Brelvik/logs/dcc_plugin_install.log";
    // With no host to run, the log ends after the header and its blank line, and the label below
    // starts straight with the log's path. The flag is written all the same, so choosing nothing
    // also settles the offer.
    EXPECT_EQ(read_file(log), "Brelvik DCC plugin install\n\n");
    EXPECT_EQ(w.result_label->text(), "Log : " + log);
    EXPECT_EQ(flag(), "1\n");
    EXPECT_FALSE(should_offer_dcc_install_wizard());
}

TEST_F(Wizard, LaterClosesWithoutFlagAndOffersAgain) {
    int offers = 0;
    // Takes the place of running the dialog: it shows the wizard, presses "Later" and passes the
    // wizard's own result back to the caller.
    dialogs.on_dialog = [&](QDialog& d) {
        auto* w = qobject_cast<DccInstallWizard*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w) return int(QDialog::Rejected);
        ++offers;
        w->show();
        w->btn_later->click();
        EXPECT_FALSE(w->isVisible());
        return w->result();
    };
    offer_dcc_install_wizard(nullptr, bundle);
    EXPECT_FALSE(flag_exists());
    EXPECT_FALSE(QFileInfo::exists(appdata + "/Brelvik/logs/dcc_plugin_install.log")) << "nothing installed";
    offer_dcc_install_wizard(nullptr, bundle);
    EXPECT_EQ(offers, 2);
}

TEST_F(Wizard, UnwritableFlagLeavesTheOfferInPlace) {
    // A plain file under the folder's name makes creating anything in it fail, whatever rights the
    // test runs with. The log goes to another folder.
    write_file(appdata + "/Brelvik/config", "a file where the folder belongs");
    DccInstallWizard w(nullptr, bundle);
    for (QCheckBox* c : {w.chk_houdini, w.chk_blender, w.chk_c4d}) c->setChecked(false);
    w.btn_install->click();
    EXPECT_FALSE(mark_dcc_wizard_done());
    EXPECT_TRUE(should_offer_dcc_install_wizard());
    // The button is switched off after the run even though the flag could not be stored; the offer
    // comes back at the next start.
    EXPECT_FALSE(w.btn_install->isEnabled());
}

namespace {
// Adds nothing to the window fixture; it only gives the test a suite name of its own.
class WindowWithoutHostPaths : public test::WindowFixture {};
}  // namespace

// The fixture's flag keeps the window tests from stopping in the wizard.
TEST_F(WindowWithoutHostPaths, FixtureFlagOpensOnSetupWithoutTheWizard) {
    // Has to exist before the window opens, because a wizard would run during that step.
    test::DialogRecorder dialogs;
    auto w = open_window(false);
    EXPECT_EQ(dialogs.dialogs_run, 0);
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 4);
}
