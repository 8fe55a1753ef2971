/*
 * Blurs an image in place by drawing it through a temporary graphics scene with a blur effect,
 * then painting the result over a plain background. No blur kind, a radius of zero or less, or a
 * null image leaves the input untouched.
 */
#include "ui/widgets/graphics_blur.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>

namespace brelvik {

void scene_blur(QImage& image, const QColor& background, double radius, ShapeBlur hint) {
    if (hint == ShapeBlur::None || radius <= 0 || image.isNull()) return;
    const QRectF area(0, 0, image.width(), image.height());
    QGraphicsScene scene(area);
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));  // owned by the scene
    auto* effect = new QGraphicsBlurEffect;                           // owned by the item
    effect->setBlurRadius(radius);
    effect->setBlurHints(hint == ShapeBlur::Quality ? QGraphicsBlurEffect::QualityHint
                                                    : QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    // The pixmap already holds its own copy of the picture, so the image can be cleared and reused
    // as the target.
    image.fill(background);
    QPainter painter(&image);
    // Equal source and target rectangles keep the scale at 1:1 and cut off blur that spreads past
    // the edges.
    scene.render(&painter, area, area);
}

ShapeBlurHook scene_blur_hook() { return scene_blur; }

}  // namespace brelvik
