// PNG writing speed of the image module: archive (level 6, adaptive filters) against fast
// (level 1, one fixed filter) on an 8192 x 8192 mask and a page-like colour texture.
#include "core/image_ops.h"
#include "core/py_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

using namespace brelvik;

namespace {

QImage mask_image(int side) {
    QImage img(side, side, QImage::Format_Grayscale8);
    img.fill(0u);
    QPainter p(&img);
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
    QImage img(side, side, QImage::Format_RGBA8888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(200, 30, 40));
    g.setColorAt(1, QColor(20, 60, 200));
    p.fillRect(QRect(0, 0, side, side / 3), g);
    p.setPen(QPen(Qt::black, 3));
    for (int y = side / 3; y < side; y += 24)
        for (int x = 0; x < side; x += 60) p.drawLine(x, y, x + 40, y + (x / 60) % 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 0, 200));
    for (int i = 0; i < 40; ++i) p.drawEllipse(QPointF((i * 1777) % side, (i * 911) % side), 300, 200);
    return img;
}

void measure(const char* what, const QImage& img, const QString& dir) {
    const double mp = img.width() * static_cast<double>(img.height()) / 1e6;
    for (PngSpeed speed : {PngSpeed::Archive, PngSpeed::Fast}) {
        const QString path = QDir(dir).filePath("out.png");
        QElapsedTimer t;
        t.start();
        write_png(img, path, speed);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("%-14s %-8s %s s  %s MP/s  %s MB\n", what, speed == PngSpeed::Fast ? "fast" : "archive",
                    format_fixed(s, 2).c_str(), format_fixed(mp / s, 1).c_str(),
                    format_fixed(QFileInfo(path).size() / 1e6, 1).c_str());
    }
    QElapsedTimer t;
    t.start();
    img.save(QDir(dir).filePath("qt.png"));
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("%-14s %-8s %s s  %s MP/s  (Qt's own writer, for comparison)\n", what, "qt",
                format_fixed(s, 2).c_str(), format_fixed(mp / s, 1).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 8192;
    QTemporaryDir dir;
    measure("grey mask", mask_image(side), dir.path());
    measure("colour page", page_image(side), dir.path());
    return 0;
}
