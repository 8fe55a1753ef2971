/*
 * Draws the test artwork from the constants in PickingArtwork, so expected positions and drawn
 * shapes share one source, and builds grid pages of many equal rectangles.
 */
#include "support/picking_artwork.h"

#include "support/pdf_builder.h"

#include <QFile>

#include <cmath>
#include <stdexcept>

namespace brelvik::test {

QByteArray picking_artwork_pdf() {
    using A = PickingArtwork;
    PdfBuilder b(A::WIDTH, A::HEIGHT);
    const int cut = b.add_layer("BK_CUT");
    // Painted first, because later shapes cover earlier ones.
    b.fill_rect(A::BACKGROUND, {0.9, 0.9, 0.9});
    for (const Rect& r : A::RED) b.fill_rect(r, {1, 0, 0});
    b.fill_rect(A::BLUE_SMALL, {0, 0, 1});
    b.fill_rect(A::BLUE_LARGE, {0, 0, 1});
    b.text(A::TEXT_ORIGIN, A::TEXT, 12, {0, 0, 0});
    b.draw_image(b.add_image(8, 8, {0, 0.6, 0}), A::IMAGE);
    b.begin_layer(cut);
    for (const Rect& r : A::CUTS) b.stroke_rect(r, {1, 0, 1}, 0.5);
    b.end_marked();
    return b.bytes();
}

void write_picking_artwork(const QString& path) {
    QFile f(path);
    const QByteArray bytes = picking_artwork_pdf();
    // A short write counts as failure too, so a partial file isn't passed on silently.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray many_paths_pdf(int count, double width, double height) {
    PdfBuilder b(width, height);
    // Picks columns so that cells come out roughly square: 100 shapes on 595 x 842 give 9 columns
    // and 12 rows. The lower bounds of 1 keep the divisions valid when count is 0.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(count * width / height))));
    const int rows = (count + columns - 1) / columns;
    const double cw = (width - 20) / columns, ch = (height - 20) / std::max(1, rows);
    for (int i = 0; i < count; ++i) {
        const double x0 = 10 + (i % columns) * cw, y0 = 10 + (i / columns) * ch;
        b.fill_rect({x0 + cw * 0.1, y0 + ch * 0.1, x0 + cw * 0.9, y0 + ch * 0.9}, {0.2, 0.4, 0.6});
    }
    return b.bytes();
}

}  // namespace brelvik::test
