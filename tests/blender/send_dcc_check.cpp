// usage: brelvik_send_dcc_check PROJECT_DIR
// The studio's "Blender" button on the project's newest batch, with the host paths of the per-user
// folder; prints the studio's status line and exits 0 when the launch started.
#include "ui/studio/shader_studio.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: brelvik_send_dcc_check PROJECT_DIR\n");
        return 2;
    }
    brelvik::ShaderStudioWidget studio;
    studio._project_dir = QString::fromLocal8Bit(argv[1]);
    studio._on_send_dcc("blender");
    const QString status = studio.status_lbl->text();
    std::printf("%s\n", status.toUtf8().constData());
    return status.startsWith(QString::fromUtf8("🚀")) ? 0 : 1;
}
