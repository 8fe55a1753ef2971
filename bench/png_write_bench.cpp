// PNG writing speed and size: every zlib level and row filter on one thread (megapixels a second a
// core), then the archive and fast modes on all worker threads. Images: a synthetic grey mask and
// colour page, and, when examples/label.pdf is there, the sample label rendered as a base texture
// and one of its ink masks.
//   png_write_bench [SIDE]   (default 4096)
#include "core/analysis/color_extractor.h"
#include "core/base/elapsed.h"
#include "core/base/parallel.h"
#include "core/base/py_format.h"
#include "core/image/grey_ops.h"
#include "core/image/image_limits.h"
#include "core/image/png_io.h"
#include "core/image/png_writer.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Centres and radii come from multiples of i taken modulo fixed numbers, so each run draws the
// same scattered ellipses and timings can be compared. At side 4096, i = 5 gives the centre (789,
// 3065) and radii 335 and 355. The side must be above 0, being a divisor here.
QImage mask_image(int side) {
    QImage img(side, side, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the black ground has to be painted.
    img.fill(0u);
    QPainter p(&img);
    // Smoothed edges put greys between 0 and 255 into the mask, not just two values.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 60; ++i)
        p.drawEllipse(QPointF((i * 977) % side, (i * 613) % side), 150.0 + (i * 37) % 400,
                      90.0 + (i * 53) % 300);
    return img;
}

// Flat inks, gradients and fine text-like strokes, as page renders have.
QImage page_image(int side) {
    QImage img(side, side, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(200, 30, 40));
    g.setColorAt(1, QColor(20, 60, 200));
    // The gradient is laid along the diagonal of the whole square, but only the top third shows
    // it.
    p.fillRect(QRect(0, 0, side, side / 3), g);
    p.setPen(QPen(Qt::black, 3));
    // The slope changes by column: at x = 540 the stroke drops 9 % 7 = 2 pixels over its 40.
    for (int y = side / 3; y < side; y += 24)
        for (int x = 0; x < side; x += 60) p.drawLine(x, y, x + 40, y + (x / 60) % 7);
    p.setPen(Qt::NoPen);
    // At alpha 200 the ellipses blend with the gradient and strokes beneath them, adding further
    // colours.
    p.setBrush(QColor(250, 200, 0, 200));
    for (int i = 0; i < 40; ++i) p.drawEllipse(QPointF((i * 1777) % side, (i * 911) % side), 300, 200);
    return img;
}

struct Named {
    std::string name;
    QImage image;  // Grayscale8 or RGB888
};

// Any format but Grayscale8 is taken as three bytes a pixel. The stride is passed on because
// QImage pads rows to four bytes: an RGB888 row 4095 wide has 12285 bytes of pixels but takes
// 12288.
QByteArray encode(const QImage& img, const PngOptions& o) {
    const int channels = img.format() == QImage::Format_Grayscale8 ? 1 : 3;
    return encode_png_memory(img.constBits(), img.width(), img.height(), channels, img.bytesPerLine(), false,
                             o);
}

const char* filter_name(PngFilter f) {
    switch (f) {
        case PngFilter::None:
            return "none";
        case PngFilter::Sub:
            return "sub";
        case PngFilter::Up:
            return "up";
        case PngFilter::Average:
            return "average";
        case PngFilter::Paeth:
            return "paeth";
        case PngFilter::Adaptive:
            return "adaptive";
    }
    return "?";
}

void measure(const Named& n) {
    const double mp = n.image.width() * static_cast<double>(n.image.height()) / 1e6;
    std::printf("%s, %dx%d (%s MP)\n", n.name.c_str(), n.image.width(), n.image.height(),
                format_fixed(mp, 1).c_str());
    std::printf("  one thread:  level filter    MP/s    MB\n");
    // The limit holds for the whole level and filter table, so its MP/s are for one core.
    set_worker_threads(1);
    const PngOptions archive = png_options(PngSpeed::Archive), fast = png_options(PngSpeed::Fast);
    for (int level : {1, 2, 3, 4, 6, 9})
        for (PngFilter f :
             {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Paeth, PngFilter::Adaptive}) {
            // Level 9 runs with the adaptive filter alone, which leaves 26 rows an image.
            if (level == 9 && f != PngFilter::Adaptive) continue;
            QElapsedTimer t;
            t.start();
            const QByteArray png = encode(n.image, {level, f});
            const double s = elapsed_seconds(t);
            // Archive is tested first, so it would take the mark if both modes had the same
            // settings.
            const char* mark = level == archive.level && f == archive.filter ? "  <- archive"
                               : level == fast.level && f == fast.filter     ? "  <- fast"
                                                                             : "";
            std::printf("               %d   %-9s %6s  %5s%s\n", level, filter_name(f),
                        format_fixed(mp / s, 1).c_str(), format_fixed(png.size() / 1e6, 2).c_str(), mark);
        }
    // Lifts the limit of one thread; the two runs below would otherwise repeat single-thread
    // figures.
    set_worker_threads(0);
    for (PngSpeed speed : {PngSpeed::Archive, PngSpeed::Fast}) {
        QElapsedTimer t;
        t.start();
        encode(n.image, png_options(speed));
        const double s = elapsed_seconds(t);
        std::printf("  %d threads, %s: %s s, %s MP/s\n", worker_threads(),
                    speed == PngSpeed::Fast ? "fast" : "archive", format_fixed(s, 3).c_str(),
                    format_fixed(mp / s, 1).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this has to come before it. A
    // value set by the caller wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    raise_image_allocation_limit();  // the ink mask of an 8192 side is over Qt's default limit
    const int side = argc > 1 ? std::atoi(argv[1]) : 4096;
    std::vector<Named> images = {{"synthetic grey mask", mask_image(side)},
                                 {"synthetic colour page", page_image(side)}};
    const QString label = QDir(BRELVIK_SOURCE_DIR).filePath("examples/label.pdf");
    if (QFileInfo::exists(label)) {
        auto doc = PdfDocument::open(label);
        // Scales the longer page side to side pixels at 72 points an inch: 842 points and 4096
        // pixels give about 350.25 dpi.
        const double dpi = side * 72.0 / std::max(doc->page1().width(), doc->page1().height());
        images.push_back({"sample label render", render_page1(*doc, dpi, RenderColor::Rgb, false)});
        ColorExtractor colors(doc);
        QTemporaryDir dir;
        const QString ink = dir.filePath("ink.png");
        // The mask takes a whole dpi, so it can come out slightly smaller than the render: 350
        // instead of 350.25 makes 842 points about 4093 pixels.
        colors.export_color_mask("Fill (0.12,0.32,0.55)", ink, static_cast<int>(dpi));
        // The file is decoded here, before dir goes out of scope and deletes it.
        images.push_back({"sample ink mask (grey)", luma_grey(QImage(ink))});
    }
    for (const Named& n : images) measure(n);
    return 0;
}
