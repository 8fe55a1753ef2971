/*
 * Converts colours between the records' integer triples and Qt's QColor, and paints swatch pixmaps
 * from them.
 */
#include "ui/widgets/layer_material_colors.h"

#include <QPainter>

namespace brelvik {

QColor to_qcolor(const Rgb& c) { return QColor(c[0], c[1], c[2]); }

QColor _qcolor_from_material(const Json& rec, std::string_view key, const Rgb& fallback) {
    return to_qcolor(material_color(rec, key, fallback));
}

// Alpha is dropped, so a translucent colour comes back opaque.
Rgb _qcolor_to_pil(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

Rgb _qcolor_to_pil(const Json& triple) { return rgb_from_json(triple).value_or(Rgb{0, 0, 0}); }

QPixmap _make_color_swatch(const QColor& colour, int size) {
    QPixmap pm(size, size);
    pm.fill(colour);
    QPainter p(&pm);
    p.setPen(QColor("#555"));
    p.setBrush(Qt::NoBrush);
    // The outline covers one pixel more than the given width: 21 for size 22 reaches pixels 0 to
    // 21.
    p.drawRect(0, 0, size - 1, size - 1);
    return pm;
}

}  // namespace brelvik
