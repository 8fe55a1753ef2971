#include "ui/staging/staging_tab.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(StagingTab, HoldsTheStagingViewWhoseSurfaceBecomesReady) {
    StagingWidget tab;
    ASSERT_NE(tab.viewer, nullptr);
    EXPECT_EQ(tab.viewer->parentWidget(), &tab);
    EXPECT_FALSE(tab.viewer->preview_only);
    EXPECT_FALSE(tab.viewer->isValid());  // not before the page is shown
    tab.resize(800, 600);
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab, 5000) || !QTest::qWaitFor([&] { return tab.viewer->isValid(); }, 5000))
        GTEST_SKIP() << "no OpenGL surface (run the gl tests under xvfb-run)";
    EXPECT_EQ(tab.viewer->size(), tab.size());  // the page is the view
    EXPECT_EQ(tab.viewer->mesh_points.size(), 24u);  // the placeholder cube
}
