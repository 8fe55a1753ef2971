#pragma once
// Inside the material preview: its GL entry points and the scope that makes its context current
// for work outside Qt's GL callbacks. Only the view's own sources include this.
#include "ui/gl/shader_viewer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>

#include <string>

#ifndef GL_RGB16F
#define GL_RGB16F 0x881B
#endif
#ifndef GL_HALF_FLOAT
#define GL_HALF_FLOAT 0x140B
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif

namespace brelvik {

struct ShaderStudioViewerWidget::Gl {
    QOpenGLFunctions_2_1* f = nullptr;  // programs, buffers, textures; null without OpenGL 2.1
    QOpenGLFunctions* ef = nullptr;     // framebuffers and mipmap generation
};

// Makes the view's context current unless it already is (inside paintGL or initializeGL, where a
// release would cut the callback short), and releases it again only then.
class ShaderStudioViewerWidget::ContextScope {
public:
    explicit ContextScope(ShaderStudioViewerWidget* view) : view_(view) {
        QOpenGLContext* c = view->context();
        made_ = c && QOpenGLContext::currentContext() != c;
        if (made_) view->makeCurrent();
    }
    ~ContextScope() {
        if (made_) view_->doneCurrent();
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ShaderStudioViewerWidget* view_;
    bool made_ = false;
};

// "GL_OUT_OF_MEMORY" and the like.
std::string gl_error_name(unsigned int error);
// Clears GL's error flags so that the next check sees only what follows.
void drain_gl_errors(QOpenGLFunctions* f);

}  // namespace brelvik
