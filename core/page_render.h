#pragma once
// Renders page 1 of an open document at a dpi, with the document's current layer visibility.
#include "core/page_geometry.h"

#include <QImage>
#include <QString>

#include <optional>

namespace brelvik {

class PdfDocument;

enum class RenderColor { Rgb, Gray };

// Pixel size of page 1 at `dpi`, whole pixels as the renderer rounds them.
QSize page1_pixel_size(const PdfDocument& doc, double dpi);

// RGB with alpha gives Format_RGBA8888_Premultiplied, RGB without alpha Format_RGB888, grey without
// alpha Format_Grayscale8. `clip` limits the render to that part of the page (in pixels of the full
// render); the result is then only that part. Takes the document's lock. Throws MupdfError.
QImage render_page1(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                    std::optional<QRect> clip = std::nullopt);

// Renders page 1 and writes it as PNG (grey with alpha is written as such). Throws MupdfError.
void save_page1_png(const PdfDocument& doc, double dpi, RenderColor color, bool alpha, const QString& path);

}  // namespace brelvik
