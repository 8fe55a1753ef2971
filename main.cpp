// The program's entry point only dispatches: the installer switch, else the window.
#include "core/dcc_plugin_installer.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The installer road needs no Qt application and no display.
    if (argc > 1 && std::strcmp(argv[1], "--install-dcc-plugins") == 0) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return brelvik::run_cli_install(args, brelvik::default_app_root());
    }
    std::puts("Quorvane 2.7.1");
    return 0;
}
