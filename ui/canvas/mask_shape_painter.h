#pragma once
// On-screen drawing of the mask shapes over the workspace page (outline, fill, soft edge and
// handles), in widget pixels over `final_rect`, the rectangle the displayed page occupies.
#include "core/mask/mask_shapes.h"

#include <QPainter>
#include <QRect>
#include <QRectF>

namespace brelvik {

void draw(QPainter& painter, const MaskShape& shape, const QRectF& final_rect);

// The soft fill of a faded shape. Only the shape's part of the visible widget (`visible`, the
// painter's device when empty), padded by three blur radii, is blurred: at high zoom the whole page
// image would take gigabytes. The radius follows the whole page rectangle, as the compositors'
// does; a radius of more than a few pixels is blurred at a lower resolution and drawn enlarged.
// False when the shape has no fading or there is nothing to draw.
bool draw_blurred_fill(QPainter& painter, const MaskShape& shape, const QRectF& final_rect,
                       const QRect& visible = QRect());

}  // namespace brelvik
