#include "ui/staging/staging_tab.h"

#include "support/mesh_fixtures.h"

#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace brelvik;

// Without OpenGL widgets (the offscreen platform) the page still has its view, with its whole mesh
// state, kept out of the window: the window shows and flushes, and the view never becomes ready.
TEST(StagingTabOffscreen, ViewStaysOutOfTheWindowAndNeverBecomesValid) {
    QTabWidget window;
    window.addTab(new QWidget, "PROJECT");
    auto* tab = new StagingWidget;
    window.addTab(tab, "PREVIEW PROJECTION");
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setCurrentWidget(tab);
    QTest::qWait(100);
    ASSERT_NE(tab->viewer, nullptr);
    EXPECT_EQ(tab->viewer->parentWidget(), nullptr);
    EXPECT_FALSE(tab->viewer->isValid());

    QTemporaryDir dir;
    tab->viewer->load_usd(test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3)));
    EXPECT_EQ(tab->viewer->mesh_points.size(), 8u);
    EXPECT_DOUBLE_EQ(tab->viewer->zoom, -4.5);
    tab->viewer->update_texture(dir.filePath("label.png"));
    EXPECT_FALSE(tab->viewer->texture_id);
    EXPECT_EQ(tab->viewer->current_texture_path, dir.filePath("label.png"));
}
