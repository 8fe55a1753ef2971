// load_stall: opens an artwork in the main window several times and reports the longest time the
// interface thread went without serving its event loop while each open ran (worker, lists, base
// preview, deferred extras). Usage: load_stall [artwork.pdf] [runs]
#include "core/base/user_paths.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace brelvik;

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // A private user folder with host paths, so no first-run wizard opens.
    qputenv("APPDATA", QFile::encodeName(home.filePath("appdata")));
    qputenv("TMPDIR", QFile::encodeName(home.filePath("tmp")));
    QDir().mkpath(home.filePath("tmp"));
    QDir().mkpath(home.filePath("appdata/Brelvik/config"));
    QFile hosts(home.filePath("appdata/Brelvik/config/dcc_paths.json"));
    if (!hosts.open(QIODevice::WriteOnly) || hosts.write("{}") != 2) return 2;
    hosts.close();

    QApplication app(argc, argv);
    const QString artwork =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : source_tree_dir() + "/examples/label.pdf";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!QFile::exists(artwork)) {
        std::fprintf(stderr, "no artwork at %s\n", qPrintable(artwork));
        return 2;
    }

    BrelvikApp window;
    window.show();
    window.products().reset(Json::array({{{"id", "BOTTLE"}, {"name", "Bottle"}}}));

    std::vector<qint64> worst, opens;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer since_tick, open_time;
        qint64 max_gap = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { max_gap = std::max(max_gap, since_tick.restart()); });
        since_tick.start();
        open_time.start();
        ticker.start();
        window._start_project_load(artwork);
        // The open counts until its base preview is done; the deferred extras run 150 ms after the
        // load, so the watch goes on for a while after that.
        while (window._document_load_running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 done_ms = open_time.elapsed();
        while (open_time.elapsed() < done_ms + 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ticker.stop();
        worst.push_back(max_gap);
        opens.push_back(done_ms);
        std::printf("run %d: open until the base preview %lld ms, longest event-loop stall %lld ms\n",
                    run + 1, static_cast<long long>(done_ms), static_cast<long long>(max_gap));
    }
    std::sort(worst.begin(), worst.end());
    std::sort(opens.begin(), opens.end());
    std::printf("longest stall over %d runs: median %lld ms, max %lld ms\n", runs,
                static_cast<long long>(worst[worst.size() / 2]), static_cast<long long>(worst.back()));
    std::printf(
        "{\"runs\": %d, \"stall_median_ms\": %lld, \"stall_max_ms\": %lld, \"open_median_ms\": %lld}\n", runs,
        static_cast<long long>(worst[worst.size() / 2]), static_cast<long long>(worst.back()),
        static_cast<long long>(opens[opens.size() / 2]));
    return 0;
}
