#pragma once
// A main window in a private per-user folder, for the window tests.
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/app/main_window.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace brelvik::test {

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        env.set("APPDATA", tmp.filePath("appdata"));
        env.set("HOME", tmp.filePath("home"));
    }
    // With host paths the window opens on PROJECT and runs no first-start wizard.
    std::unique_ptr<BrelvikApp> open_window(bool with_host_paths = true) {
        if (with_host_paths) write_file(tmp.filePath("appdata/Brelvik/config/dcc_paths.json"), "{}");
        auto window = std::make_unique<BrelvikApp>();
        window->show();
        return window;
    }

    QTemporaryDir tmp;
    ScopedEnv env;
};

}  // namespace brelvik::test
