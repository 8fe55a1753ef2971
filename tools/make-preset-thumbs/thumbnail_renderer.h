#pragma once
// The renderer seam of make-preset-thumbs: something that draws one preset's thumbnail.
#include "core/base/json_fwd.h"

#include <QImage>
#include <QString>

#include <memory>
#include <stdexcept>

namespace brelvik::thumbs {

class ThumbnailRenderer {
public:
    virtual ~ThumbnailRenderer() = default;
    // An opaque size x size image of the preset's material.
    virtual QImage render(const Json& preset, int size) = 0;
};

// The renderer cannot work here (no OpenGL, no environment map); the text says why.
class RendererUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The studio's own material preview: a UV sphere with the preset's ten maps under the "studio"
// environment of `resources`/hdri, from a fixed camera, in a window that never shows on screen.
// Needs a QApplication on the xcb platform with OpenGL 2.1; throws RendererUnavailable otherwise.
// The same preset and size give the same pixels on one OpenGL implementation.
std::unique_ptr<ThumbnailRenderer> make_material_preview_renderer(const QString& resources);

}  // namespace brelvik::thumbs
