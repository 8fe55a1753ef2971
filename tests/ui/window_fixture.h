#pragma once
// A main window in a private per-user folder, for the window tests.
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brelvik::test {

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        env.set("APPDATA", tmp.filePath("appdata"));
        env.set("HOME", tmp.filePath("home"));
    }
    // With host paths the window opens on PROJECT; without them it opens on SETUP / PLUGINS. Either
    // way no first-start wizard runs: without host paths the wizard's flag is written, since the
    // modal wizard would otherwise wait for a click inside the window's construction.
    std::unique_ptr<BrelvikApp> open_window(bool with_host_paths = true) {
        const QString config = tmp.filePath("appdata/Brelvik/config/");
        if (with_host_paths)
            write_file(config + "dcc_paths.json", "{}");
        else
            write_file(config + "dcc_install_wizard_done", "1\n");
        auto window = std::make_unique<BrelvikApp>();
        window->show();
        return window;
    }

    static bool wait_until(const std::function<bool()>& done, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Opens a document and waits for the open and every timer it chained (the last one runs 150 ms
    // after the load) to be over.
    static void open_document(BrelvikApp& w, const QString& path) {
        w.load_pdf(path);
        const auto running = [&w] {
            const auto busy = [](const QPointer<QThread>& t) { return t && t->isRunning(); };
            return w._document_load_running() || busy(w.loader().load_worker()) ||
                   busy(w.loader().preview_worker()) || w.loader().timers_pending() > 0;
        };
        ASSERT_TRUE(wait_until([&] { return !running(); }));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir tmp;
    ScopedEnv env;
};

}  // namespace brelvik::test
