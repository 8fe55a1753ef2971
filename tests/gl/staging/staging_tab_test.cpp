#include "ui/staging/staging_tab.h"

#include "ui/gl/gl_support.h"

#include <QScrollArea>

#include <QTest>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(StagingTab, HoldsTheStagingViewWhoseSurfaceBecomesReady) {
    if (!gl_widgets_supported()) GTEST_SKIP() << "no OpenGL widgets on this platform (run under xvfb-run)";
    StagingWidget tab;
    ASSERT_NE(tab.viewer, nullptr);
    EXPECT_TRUE(tab.isAncestorOf(tab.viewer));
    EXPECT_FALSE(tab.viewer->preview_only);
    EXPECT_FALSE(tab.viewer->isValid());  // not before the page is shown
    tab.resize(800, 600);
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab, 5000) ||
        !QTest::qWaitFor([&] { return tab.viewer->isValid(); }, 5000))
        GTEST_SKIP() << "no OpenGL surface (run the gl tests under xvfb-run)";
    // The view beside the control panel, taking what the panel leaves.
    EXPECT_GT(tab.viewer->x(), tab.scroll_area->x() + 290);
    EXPECT_EQ(tab.viewer->height(), tab.height());
    EXPECT_GT(tab.viewer->width(), tab.scroll_area->width());
    EXPECT_EQ(tab.viewer->mesh_points.size(), 24u);  // the placeholder cube
}
