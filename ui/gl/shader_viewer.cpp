#include "ui/gl/shader_viewer.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace brelvik {

ShaderStudioViewerWidget::ShaderStudioViewerWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setObjectName("shader_viewer");
    setMinimumSize(200, 200);
}

void ShaderStudioViewerWidget::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0.07f, 0.07f, 0.08f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool platform_hosts_opengl_widgets() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

}  // namespace brelvik
