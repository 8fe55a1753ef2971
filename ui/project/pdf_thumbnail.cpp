/*
 * Renders page 1 to a QImage on whichever thread calls it, and leaves the QPixmap step, fitted to
 * a label, to the interface thread.
 */
#include "ui/project/pdf_thumbnail.h"

#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <algorithm>

namespace brelvik {

QImage render_pdf_thumbnail(const QString& path) {
    const std::shared_ptr<PdfDocument> doc = PdfDocument::open(path);
    // At 72 points per inch, zoom 0.4 gives 28.8 dpi.
    return render_page1(*doc, 72.0 * THUMBNAIL_ZOOM, RenderColor::Rgb, false);
}

QPixmap fit_thumbnail(const QImage& image, QSize label_size) {
    const QSize box(std::max(10, label_size.width() - 8), std::max(10, label_size.height() - 8));
    return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace brelvik
