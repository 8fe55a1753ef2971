/*
 * Opens a real BrelvikApp through the window fixture and checks what its widgets show: the tab
 * row, navigation, accent colours, menus, the about box and the busy display. The tests act
 * through the window's own slots, a button click or a page change, then read the result back from
 * widgets(). They share one numbering of the pages, 0 to 4, where page 4 is the setup page: its
 * tab is hidden and the corner button stands in for it. Whether a window opens on page 0 or page 4
 * depends on the flag given to open().
 */
#include "ui/app/main_window.h"
#include "../window_fixture.h"
#include "ui/app/document_loader.h"
#include "ui/app/project_model.h"
#include "ui/mask_designer/mask_designer_page.h"

#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/setup/setup_tab.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace brelvik;

namespace {

class MainWindow : public test::WindowFixture {
protected:
    // The caller owns the window, so it is destroyed at the end of the scope that holds the
    // pointer.
    std::unique_ptr<BrelvikApp> open(bool with_host_paths) { return open_window(with_host_paths); }
    // Reads the widget's own hidden state. isVisible() would also be false whenever a parent is
    // not on screen, which says nothing about the button or bar being asked about.
    static bool shown(QWidget* w) { return !w->isHidden(); }
};

}  // namespace

TEST_F(MainWindow, FrameTabsAndObjectNames) {
    auto w = open(true);
    EXPECT_EQ(w->windowTitle(), "Quorvane V2.7.1");
    EXPECT_EQ(w->minimumSize(), QSize(950, 650));
    QTabWidget* tabs = w->findChild<QTabWidget*>("main_tabs");
    // An ASSERT, because the rest of the test goes through this pointer. It also ties the object
    // name to the widget that widgets() hands out.
    ASSERT_EQ(tabs, w->widgets().main_tabs);
    const QStringList texts = {"⬡ PROJECT", "MASK DESIGNER", "PREVIEW PROJECTION", "SHADER STUDIO",
                               "⚙️ SETUP / PLUGINS"};
    // The count has to match before the loop uses the same index on both lists.
    ASSERT_EQ(tabs->count(), texts.size());
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(tabs->tabText(i), texts[i]) << i;
    EXPECT_EQ(tabs->widget(2), w->widgets().staging_tab);
    EXPECT_EQ(tabs->widget(3), w->widgets().shader_studio);
    EXPECT_EQ(tabs->widget(4), w->widgets().setup_tab);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(tabs->isTabVisible(i)) << i;
    // The setup page stays in the tab widget, so index 4 is still valid for setCurrentIndex();
    // just its tab is hidden. The corner button therefore carries the same text, texts[4].
    EXPECT_FALSE(tabs->isTabVisible(4));
    EXPECT_EQ(tabs->cornerWidget(Qt::TopRightCorner), w->widgets().btn_corner_setup);
    EXPECT_EQ(w->widgets().btn_corner_setup->text(), texts[4]);
    for (const char* name : {"status_bar", "progress_bar", "btn_corner_setup", "btn_prev_tab", "btn_next_tab",
                             "file_path_label"})
        EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");
    EXPECT_TRUE(w->widgets().file_path_label->isHidden());
    EXPECT_EQ(w->widgets().file_path_label->text(), "No file loaded");
    EXPECT_TRUE(w->widgets().progress_bar->isHidden());
    EXPECT_TRUE(w->project_assets() && w->project_assets()->empty());
}

TEST_F(MainWindow, FirstTabFollowsHostPathsFile) {
    {
        // Without host paths the window starts on the setup page. This window is gone at the end
        // of the inner block, before the second one is opened.
        auto w = open(false);
        EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 4);
        EXPECT_TRUE(w->widgets().btn_corner_setup->isChecked());
        EXPECT_TRUE(shown(w->widgets().btn_prev_tab));
        // Page 4 counts as the end of the walk, so there is nothing to go on to from here.
        EXPECT_FALSE(shown(w->widgets().btn_next_tab));
        w->_go_prev_tab();
        EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 3)
            << "PREVIOUS on the setup page leads to SHADER STUDIO";
        EXPECT_FALSE(w->widgets().btn_corner_setup->isChecked());
    }
    auto w = open(true);
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0);
    EXPECT_FALSE(w->widgets().btn_corner_setup->isChecked());
    EXPECT_FALSE(shown(w->widgets().btn_prev_tab));
    EXPECT_TRUE(shown(w->widgets().btn_next_tab));
}

TEST_F(MainWindow, NavigationSkipsTheHiddenPageAndStopsAtTheEnds) {
    auto w = open(true);
    // One navigation call, followed by the page and the button states expected after it.
    struct Step {
        bool next;
        int index, prev_shown, next_shown;
    };
    // Starting at page 0, three steps forward reach page 3 and the fourth stays there, because
    // page 4 is not part of the walk. Three steps back reach page 0, and the last one stays there
    // too. The steps share one window, so each row depends on the rows before it.
    const Step steps[] = {
        {true, 1, true, true},  {true, 2, true, true},  {true, 3, true, false},  {true, 3, true, false},
        {false, 2, true, true}, {false, 1, true, true}, {false, 0, false, true}, {false, 0, false, true},
    };
    for (const Step& s : steps) {
        s.next ? w->_go_next_tab() : w->_go_prev_tab();
        EXPECT_EQ(w->widgets().main_tabs->currentIndex(), s.index);
        EXPECT_EQ(shown(w->widgets().btn_prev_tab), bool(s.prev_shown)) << s.index;
        EXPECT_EQ(shown(w->widgets().btn_next_tab), bool(s.next_shown)) << s.index;
    }
    // The corner button reaches the page that stepping forward did not.
    w->widgets().btn_corner_setup->click();
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 4);
    EXPECT_TRUE(w->widgets().btn_corner_setup->isChecked());
    // A plain checkable button would toggle off at a second click, and would then disagree with
    // the page still showing.
    w->widgets().btn_corner_setup->click();
    EXPECT_TRUE(w->widgets().btn_corner_setup->isChecked())
        << "a second click keeps the current page and the check";
}

TEST_F(MainWindow, SelectedTabCarriesItsAccent) {
    auto w = open(true);
    // Lower case on purpose: QColor::name() returns "#rrggbb" in lower case and is compared
    // exactly below. The fifth colour is used just for the style sheet, since the inner loop stops
    // at tab 3.
    const char* accents[] = {"#8e44ad", "#00a3ff", "#e67e22", "#27ae60", "#00a3ff"};
    for (int index = 0; index < 5; ++index) {
        w->widgets().main_tabs->setCurrentIndex(index);
        // With page 4 current, i never equals index, so all four visible tabs must be grey.
        for (int i = 0; i < 4; ++i) {
            const QString expected = i == index ? accents[i] : "#888888";
            EXPECT_EQ(w->widgets().main_tabs->tabBar()->tabTextColor(i).name(), expected)
                << index << " " << i;
        }
        EXPECT_TRUE(w->widgets().main_tabs->styleSheet().contains(
            QString("border-top: 3px solid ") + accents[index], Qt::CaseInsensitive))
            << index;
    }
    // The loop selected the mask designer at index 1, and the flag must still be set after moving
    // on to other pages.
    EXPECT_TRUE(w->state()._visited_mask_designer);
}

TEST_F(MainWindow, MenuActionsByTextAndShortcut) {
    auto w = open(true);
    // Rows are matched to actions by position, through the File menu and then the Help menu, so a
    // new menu entry needs its row in the same place. An empty keys string means that the action
    // has no shortcut.
    struct Item {
        const char* text;
        const char* keys;
        const char* tip;
    };
    const Item items[] = {
        {"📄  New Session", "Ctrl+N", "Close the current work and start a blank session"},
        {"💾  Save Session", "Ctrl+S", "Overwrite the current .bksession file (Save As if none open yet)"},
        {"💾  Save Session As…", "Ctrl+Shift+S", "Save the session under a new name or location"},
        {"📂  Open Session…", "Ctrl+O", "Open a previously saved .bksession file"},
        {"  🕐  Recent Sessions", "", ""},
        {"✕  Exit", "Alt+F4", ""},
        {"Privacy Policy…", "", "Open the Quorvane privacy policy"},
        {"About Quorvane…", "", ""},
    };
    QStringList menus;
    QList<QAction*> actions;
    // Flattens both menus into one list. Separators are left out, otherwise every later action
    // would be compared with the wrong row.
    for (QAction* top : w->menuBar()->actions()) {
        menus << top->text();
        for (QAction* a : top->menu()->actions())
            if (!a->isSeparator()) actions << a;
    }
    EXPECT_EQ(menus, QStringList({"  📁  File  ", "  ❔  Help  "}));
    ASSERT_EQ(actions.size(), int(std::size(items)));
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(items[i].text));
        EXPECT_EQ(actions[i]->shortcut(), QKeySequence(items[i].keys)) << items[i].text;
        EXPECT_EQ(actions[i]->statusTip(), QString::fromUtf8(items[i].tip)) << items[i].text;
    }
    // Row 4 is a submenu: its action must lead to the same menu that widgets() exposes for the
    // recent sessions.
    EXPECT_EQ(actions[4]->menu(), w->widgets().recent_sessions_menu);
}

TEST_F(MainWindow, AboutBoxNamesVersionAndBuild) {
    auto w = open(true);
    // The test reads the box without running it, so no modal loop waits for a click.
    const auto box = w->_make_about_dialog();
    EXPECT_EQ(box->windowTitle(), "About Quorvane V2.7.1");
    EXPECT_EQ(box->textFormat(), Qt::RichText);
    EXPECT_TRUE(box->text().contains("Quorvane V2.7.1"));
    EXPECT_TRUE(box->text().contains("Version 2.7.1"));
    // The box holds rich text, so the build line is looked for in its escaped form; a "<" in it
    // would appear as "&lt;".
    EXPECT_TRUE(box->text().contains(w->_jx_build_detail_line().toHtmlEscaped()));
    EXPECT_TRUE(
        box->text().contains("Mask design, projection preview, and shader export for label workflows."));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST_F(MainWindow, ShaderStudioOpensABusyLevelThatItsPreparationCloses) {
    auto w = open(true);
    w->widgets().main_tabs->setCurrentIndex(3);
    // Checked before any events are processed, so the busy level must be opened during the page
    // change itself.
    EXPECT_EQ(w->widgets().status_bar->text(), "Preparing Shader Studio previews…");
    EXPECT_TRUE(shown(w->widgets().progress_bar));
    EXPECT_EQ(w->widgets().progress_bar->maximum(), 0) << "a moving bar";
    QElapsedTimer t;
    t.start();
    // The preparation needs the event loop to finish. Events are pumped in turns of up to 20 ms,
    // and after 5 seconds the loop gives up, so that a level left open fails the next check and
    // does not hang the run.
    while (w->_wait_cursor_depth() > 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");
    EXPECT_FALSE(shown(w->widgets().progress_bar));
}
