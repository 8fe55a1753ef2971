/*
 * Tests the window's busy state: nested levels that share one wait cursor and freeze both preview
 * labels, the progress bar, and the BusyLevel guard that closes its level when it goes out of
 * scope. Qt's override cursor stack belongs to the application and not to a window, so the fixture
 * empties it after each test. The helpers read that stack, the labels' update flags and whether a
 * call let queued events run, so the tests check effects besides the window's own depth counter.
 */
#include "../window_fixture.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace brelvik;

namespace {

class Busy : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        w.reset();
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }

    // How many override cursors are stacked, leaving the stack as it was.
    static int override_depth() {
        // Qt gives access to the top cursor only, so counting means popping them all.
        QList<QCursor> popped;
        while (QGuiApplication::overrideCursor()) {
            popped << *QGuiApplication::overrideCursor();
            QGuiApplication::restoreOverrideCursor();
        }
        // The list runs from top to bottom; pushing it back in reverse restores the old order.
        std::for_each(popped.rbegin(), popped.rend(),
                      [](const QCursor& c) { QGuiApplication::setOverrideCursor(c); });
        return static_cast<int>(popped.size());
    }
    bool frozen() const {
        return !w->widgets().mask_designer_page->preview_label->updatesEnabled() &&
               !w->widgets().mask_designer_page->group_preview_label->updatesEnabled();
    }
    // Asks for the bar's own hidden flag, because isVisible() would also depend on its parents
    // being shown.
    bool bar_shown() const { return !w->widgets().progress_bar->isHidden(); }

    // Whether `call` processes the events already pending.
    template <typename Fn>
    static bool pumps(Fn&& call) {
        // Older events are drained first, so the flag can only be set by the event posted next.
        QCoreApplication::processEvents();
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        call();
        // Read before the last drain, which delivers the event in any case. That drain must stay,
        // since the queued lambda refers to the local `ran`.
        const bool result = ran;
        QCoreApplication::processEvents();
        return result;
    }

    std::unique_ptr<BrelvikApp> w;
};

}  // namespace

TEST_F(Busy, NestedLevelsPushOneCursorAndReleaseOnTheLastEnd) {
    ASSERT_EQ(override_depth(), 0);
    w->_begin_shader_studio_busy("outer");
    // The second begin raises the depth to 2 but must leave one cursor on the stack, while its
    // text replaces the outer one.
    w->_begin_shader_studio_busy("inner", false);
    EXPECT_EQ(w->_wait_cursor_depth(), 2);
    EXPECT_EQ(override_depth(), 1) << "the wait cursor is pushed once";
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(frozen());
    EXPECT_EQ(w->widgets().status_bar->text(), "inner");

    w->_end_shader_studio_busy("inner done");
    EXPECT_EQ(w->_wait_cursor_depth(), 1);
    EXPECT_FALSE(bar_shown()) << "every end hides the bar";
    EXPECT_EQ(w->widgets().progress_bar->maximum(), 100);
    EXPECT_EQ(override_depth(), 1);
    EXPECT_TRUE(frozen());
    EXPECT_EQ(w->widgets().status_bar->text(), "inner done");

    QGuiApplication::setOverrideCursor(Qt::CrossCursor);  // pushed by other code
    // Two cursors are stacked now, so popping just one would leave the wait cursor behind.
    w->_end_shader_studio_busy();
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_EQ(override_depth(), 0) << "the last end removes every stacked cursor";
    EXPECT_FALSE(frozen());
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");

    w->_end_shader_studio_busy("extra");
    EXPECT_EQ(w->_wait_cursor_depth(), 0) << "an end without a begin is harmless";
    EXPECT_EQ(w->widgets().status_bar->text(), "extra");
}

TEST_F(Busy, ProgressClampsAndPumpsEventsByTheBulkLoadRule) {
    struct Case {
        bool bulk;
        int value;
        bool pumps;
    };
    // The bulk flag changes the outcome for the same value: 5 and 97 pump only outside a bulk
    // load, 40 and 96 in both modes, 30 in neither. 150 and -5 lie outside the bar's range and
    // must show as 100 and 0.
    const Case cases[] = {
        {false, 5, true},   {true, 5, false},  {false, 30, false}, {true, 30, false}, {false, 40, true},
        {true, 40, true},   {false, 96, true}, {true, 96, true},   {false, 97, true}, {true, 97, false},
        {false, 100, true}, {true, 100, true}, {false, 0, true},   {true, 4, true},   {false, 19, false},
        {false, 150, true}, {true, -5, false},
    };
    for (const Case& c : cases) {
        w->busy().set_bulk_load_in_progress(c.bulk);
        EXPECT_EQ(pumps([&] { w->_set_shader_studio_progress(c.value, "step"); }), c.pumps)
            << "bulk " << c.bulk << " value " << c.value;
        EXPECT_EQ(w->widgets().progress_bar->value(), std::clamp(c.value, 0, 100)) << c.value;
        EXPECT_TRUE(bar_shown());
        EXPECT_EQ(w->widgets().progress_bar->maximum(), 100);
    }
    w->busy().set_bulk_load_in_progress(true);
    EXPECT_TRUE(pumps([&] { w->_begin_shader_studio_busy("begin"); })) << "a begin always pumps";
    w->_end_shader_studio_busy();
}

TEST_F(Busy, DeterminateLevelAfterAnEndStartsEmpty) {
    // Leaves 70 on the bar, so that the 0 expected below shows the new level clearing it.
    w->_set_shader_studio_progress(70, "half");
    w->_end_shader_studio_busy();
    w->_begin_shader_studio_busy("again", false);
    EXPECT_TRUE(bar_shown());
    EXPECT_EQ(w->widgets().progress_bar->minimum(), 0);
    EXPECT_EQ(w->widgets().progress_bar->maximum(), 100);
    EXPECT_EQ(w->widgets().progress_bar->value(), 0);
    w->_end_shader_studio_busy();
}

TEST_F(Busy, LevelGuardClosesItsOwnLevelOnceAndNothingAfterAReset) {
    {
        BusyLevel outer(&w->busy(), "outer");
        {
            BusyLevel inner(&w->busy(), "inner");
            // The move hands over the open level. If both guards closed it, the outer level would
            // go too and the depth after this block would be 0 instead of 1.
            BusyLevel moved = std::move(inner);
            EXPECT_FALSE(inner.is_open());
            EXPECT_EQ(w->_wait_cursor_depth(), 2);
            moved.end("inner done");
            moved.end("twice");
            EXPECT_EQ(w->_wait_cursor_depth(), 1);
            EXPECT_EQ(w->widgets().status_bar->text(), "inner done");
        }
        EXPECT_EQ(w->_wait_cursor_depth(), 1);
    }
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_EQ(override_depth(), 0);

    BusyLevel stale(&w->busy(), "before the reset");
    w->_reset_busy_state();
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
    EXPECT_EQ(override_depth(), 0);
    EXPECT_FALSE(frozen());
    BusyLevel fresh(&w->busy(), "after the reset");
    // The depth is 1 again through `fresh`, so a guard that only looked for a depth above 0 would
    // close that level here and set the status to "stale".
    stale.end("stale");
    EXPECT_EQ(w->_wait_cursor_depth(), 1) << "a level swept away by the reset closes nothing";
    EXPECT_EQ(w->widgets().status_bar->text(), "after the reset");
    fresh.end();
    EXPECT_EQ(w->_wait_cursor_depth(), 0);
}
