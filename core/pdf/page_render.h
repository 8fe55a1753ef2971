#pragma once
// Renders page 1 of an open document at a dpi, with the document's current layer visibility.
#include "core/image/raster.h"
#include "core/pdf/page_geometry.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace brelvik {

class PdfDocument;

enum class RenderColor { Rgb, Gray };

// Pixel size of page 1 at `dpi`, whole pixels as the renderer rounds them. A size past the render
// limit (IMAGE_PIXEL_LIMIT pixels) throws MupdfError.
QSize page1_pixel_size(const PdfDocument& doc, double dpi);

// Page 1's contents recorded once, with the layer states the document had then; rendering the
// recording needs neither the document nor its lock.
class RecordedPage {
public:
    // `clip` as for render_page1; an empty raster when it misses the page. Throws MupdfError.
    Raster render(double dpi, RenderColor color, bool alpha, std::optional<QRect> clip = std::nullopt) const;
    struct List;

private:
    friend RecordedPage record_page1(const PdfDocument& doc);
    std::shared_ptr<List> list_;
};

// Takes the document's lock for the recording. Throws MupdfError.
RecordedPage record_page1(const PdfDocument& doc);

// Page 1 at `dpi` as the renderer draws it (grey with alpha included), drawn in bands on the worker
// threads; `clip` as for render_page1, an empty raster when it misses the page. The document's lock
// is held only while the page is recorded. Throws MupdfError.
Raster render_page1_raster(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                           std::optional<QRect> clip = std::nullopt);

// RGB with alpha gives Format_RGBA8888_Premultiplied, RGB without alpha Format_RGB888, grey without
// alpha Format_Grayscale8. `clip` limits the render to that part of the page (in pixels of the full
// render); the result is then only that part. Takes the document's lock. Throws MupdfError.
QImage render_page1(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                    std::optional<QRect> clip = std::nullopt);

}  // namespace brelvik
