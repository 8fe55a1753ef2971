#pragma once
// The widget edge of the material records: records hold [r, g, b] triples, widgets hold QColor.
#include "core/material/layer_material.h"

#include <QColor>
#include <QPixmap>

namespace brelvik {

QColor to_qcolor(const Rgb& c);
// The key's colour triple as a QColor; the default when the value is not a colour.
QColor _qcolor_from_material(const Json& rec, std::string_view key, const Rgb& fallback = {0, 0, 0});
Rgb _qcolor_to_pil(const QColor& c);
// A list of at least three numbers gives its first three; anything else black.
Rgb _qcolor_to_pil(const Json& triple);
// size x size filled with the colour, framed by a one-pixel "#555" rectangle.
QPixmap _make_color_swatch(const QColor& colour, int size = 22);

}  // namespace brelvik
