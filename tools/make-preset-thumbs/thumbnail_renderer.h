#pragma once
// The renderer seam of make-preset-thumbs: something that draws one preset's thumbnail. The tool
// ships a small CPU shading of a sphere under a studio light; a renderer through the studio's own
// material preview can take its place behind the same interface.
#include "core/base/json_fwd.h"

#include <QImage>
#include <QString>

#include <memory>

namespace brelvik::thumbs {

class ThumbnailRenderer {
public:
    virtual ~ThumbnailRenderer() = default;
    // An opaque size x size image of the preset's material.
    virtual QImage render(const Json& preset, int size) = 0;
};

// Deterministic: the same preset and size always give the same pixels.
std::unique_ptr<ThumbnailRenderer> make_cpu_sphere_renderer();

}  // namespace brelvik::thumbs
