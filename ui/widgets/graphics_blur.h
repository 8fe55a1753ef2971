#pragma once
// Qt's graphics blur effect, rendered through a graphics scene: the soft edge of faded shapes.
// Needs a QApplication, so it lives here and reaches the engine's compositor as a hook.
#include "core/mask/mask_compositor.h"

#include <QColor>
#include <QImage>

namespace brelvik {

// Blurs `image` in place: the image is put into a scene of its size with the blur effect, filled
// again with `background` and the scene rendered onto it. ShapeBlur::None leaves it as it is.
void scene_blur(QImage& image, const QColor& background, double radius, ShapeBlur hint);

ShapeBlurHook scene_blur_hook();

}  // namespace brelvik
