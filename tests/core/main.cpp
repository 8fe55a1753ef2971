/*
 * Runs the linked GoogleTest cases with a QGuiApplication alive, after the environment is
 * prepared.
 */
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    brelvik::test::prepare_process_environment();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
