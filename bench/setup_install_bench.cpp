// setup_install_bench: how long the setup page's install buttons hold the interface thread. Each run
// presses "Installer tous les plugins détectés…" (three hosts and the log) and "Install Blender
// add-on…" on a page with a private home holding one Houdini profile and one Blender version folder;
// the result boxes are answered at once. Usage: setup_install_bench [runs]
#include "core/base/py_format.h"
#include "ui/setup/setup_tab.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace brelvik;

namespace {

struct Stats {
    double median, max;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double time_click(QPushButton* button) {
    QElapsedTimer t;
    t.start();
    button->click();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    for (const char* d : {"home/houdini20.5", "xdg/blender/3.4", "appdata"}) QDir().mkpath(tmp.filePath(d));
    qputenv("HOME", QFile::encodeName(tmp.filePath("home")));
    qputenv("APPDATA", QFile::encodeName(tmp.filePath("appdata")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath("xdg")));
    for (const char* v : {"HOUDINI_USER_PREF_DIR", "BLENDER_USER_SCRIPTS", "LOCALAPPDATA"}) qunsetenv(v);

    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int boxes = 0;
    DialogHooks hooks;
    hooks.message = [&](QWidget*, const MessageBoxSpec&) { ++boxes; };
    const ScopedDialogHooks scope(hooks);

    SetupTab tab;
    std::vector<double> all, blender;
    for (int i = 0; i < runs; ++i) {
        all.push_back(time_click(tab.btn_install_all));
        blender.push_back(time_click(tab.btn_blender_install));
    }
    if (boxes != 2 * runs) {
        std::fprintf(stderr, "expected %d result boxes, saw %d\n", 2 * runs, boxes);
        return 1;
    }
    const Stats a = stats(all), b = stats(blender);
    const auto f2 = [](double v) { return format_fixed(v, 2); };
    std::printf("install all: median %s ms, max %s ms; Blender button: median %s ms, max %s ms (%d runs)\n",
                f2(a.median).c_str(), f2(a.max).c_str(), f2(b.median).c_str(), f2(b.max).c_str(), runs);
    std::printf(
        "{\"runs\": %d, \"install_all_median_ms\": %s, \"install_all_max_ms\": %s, "
        "\"blender_button_median_ms\": %s, \"blender_button_max_ms\": %s}\n",
        runs, f2(a.median).c_str(), f2(a.max).c_str(), f2(b.median).c_str(), f2(b.max).c_str());
    return 0;
}
