#pragma once
// The material preview view of SHADER STUDIO. For now it holds the mesh state the studio hands it
// and clears its surface; lighting, maps and shading join it here.
#include "ui/gl/viewer_mesh_state.h"

#include <QOpenGLWidget>

namespace brelvik {

class ShaderStudioViewerWidget : public QOpenGLWidget, public ViewerMeshState {
    Q_OBJECT
public:
    explicit ShaderStudioViewerWidget(QWidget* parent = nullptr);

    bool smooth_normals = true;

protected:
    void paintGL() override;
};

// Whether this platform can show OpenGL widgets; the offscreen and minimal platforms cannot (Qt
// fails when it composes such a widget there), so the views stay out of the window on them.
bool platform_hosts_opengl_widgets();

}  // namespace brelvik
