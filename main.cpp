// The program's entry point only dispatches: the installer switch, else the window.
#include "core/hosts/dcc_plugin_installer.h"
#include "core/image/image_limits.h"
#include "ui/app/main_window.h"

#include <QString>
#include <QStringList>

#include <cstring>

int main(int argc, char** argv) {
    // The installer road creates no Qt application and needs no display.
    if (argc > 1 && std::strcmp(argv[1], "--install-dcc-plugins") == 0) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return brelvik::run_cli_install(args, brelvik::default_app_root());
    }
    brelvik::raise_image_allocation_limit();
    return brelvik::main(argc, argv);
}
