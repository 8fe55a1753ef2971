#include <gtest/gtest.h>
#include <QApplication>

#include "support/test_env.h"

// OpenGL widgets need a display (Xvfb in the test runs): the offscreen platform cannot host them.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    brelvik::test::prepare_process_environment();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
