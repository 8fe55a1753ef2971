// The program's entry point only dispatches: the installer switch, else the window.
#include "core/hosts/dcc_plugin_installer.h"
#include "core/image/image_limits.h"
#include "ui/app/main_window.h"

#include <QString>
#include <QStringList>

#include <cstring>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7, the first with application user model ids
#endif
#include <shobjidl.h>
#include <windows.h>
#endif

int main(int argc, char** argv) {
    // The installer road creates no Qt application and needs no display.
    if (argc > 1 && std::strcmp(argv[1], "--install-dcc-plugins") == 0) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return brelvik::run_cli_install(args, brelvik::default_app_root());
    }
#ifdef _WIN32
    // The taskbar groups the windows and pins under this id; a failure only loses that grouping.
    SetCurrentProcessExplicitAppUserModelID(L"velmarch.quorvane.v2");
#endif
    brelvik::raise_image_allocation_limit();
    return brelvik::main(argc, argv);
}
