#include <gtest/gtest.h>
#include <QApplication>

#include "support/test_env.h"

// OpenGL tests draw on the X server that xvfb-run provides; without a display they run offscreen,
// where the views get no GL surface and the tests that need one skip.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    brelvik::test::prepare_process_environment();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
