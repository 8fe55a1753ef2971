#include "ui/gl/staging_texture.h"

#include "core/base/parallel.h"

#include <QRgb>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brelvik {
namespace {

// Source pixels a texel covers along one side, with the share of each: the area average.
struct Footprint {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Footprint> footprints(int from, int to) {
    std::vector<Footprint> out(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = std::min<double>(from, (i + 1) * step);
        Footprint& f = out[static_cast<size_t>(i)];
        f.first = static_cast<int>(a);
        for (int j = f.first; j < from && j < b; ++j) {
            const double cover = std::min<double>(j + 1, b) - std::max<double>(j, a);
            if (cover > 0) f.weights.push_back(static_cast<float>(cover / step));
        }
    }
    return out;
}

// Premultiplied pixels in, premultiplied pixels out, so transparent pixels lend no colour.
QImage area_downscale(const QImage& src, int width, int height) {
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    const std::vector<Footprint> fx = footprints(src.width(), width);
    const std::vector<Footprint> fy = footprints(src.height(), height);
    const int rows_per_task = 16;
    parallel_for((height + rows_per_task - 1) / rows_per_task, [&](int task) {
        std::vector<float> line(static_cast<size_t>(src.width()) * 4);
        for (int y = task * rows_per_task; y < std::min(height, (task + 1) * rows_per_task); ++y) {
            std::fill(line.begin(), line.end(), 0.0f);
            const Footprint& v = fy[static_cast<size_t>(y)];
            for (size_t k = 0; k < v.weights.size(); ++k) {
                const uint8_t* s = src.constScanLine(v.first + static_cast<int>(k));
                const float w = v.weights[k];
                for (size_t i = 0; i < line.size(); ++i) line[i] += w * s[i];
            }
            uint8_t* d = out.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const Footprint& h = fx[static_cast<size_t>(x)];
                float acc[4] = {0, 0, 0, 0};
                const float* s = line.data() + static_cast<size_t>(h.first) * 4;
                for (size_t k = 0; k < h.weights.size(); ++k)
                    for (int c = 0; c < 4; ++c) acc[c] += h.weights[k] * s[k * 4 + c];
                for (int c = 0; c < 4; ++c)
                    d[x * 4 + c] = static_cast<uint8_t>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
            }
        }
    });
    return out;
}

}  // namespace

QImage staging_texture_pixels(const QImage& image, int max_size) {
    if (image.isNull()) return {};
    QImage src = image;
    const QImage::Format f = src.format();
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 && f != QImage::Format_RGB32)
        src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (max_size > 0 && (src.width() > max_size || src.height() > max_size)) {
        const QSize target = src.size().scaled(std::min(src.width(), max_size),
                                               std::min(src.height(), max_size), Qt::KeepAspectRatio);
        if (src.format() == QImage::Format_ARGB32) src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        src = area_downscale(src, std::max(1, target.width()), std::max(1, target.height()));
        if (src.isNull()) return {};
    }
    const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
    const bool opaque = src.format() == QImage::Format_RGB32;
    const int w = src.width(), h = src.height();
    QImage px(w, h, QImage::Format_RGBA8888);
    if (px.isNull()) return {};
    const int rows_per_task = 32;
    parallel_for((h + rows_per_task - 1) / rows_per_task, [&](int task) {
        for (int y = task * rows_per_task; y < std::min(h, (task + 1) * rows_per_task); ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(h - 1 - y));
            uint8_t* t = px.scanLine(y);
            for (int x = 0; x < w; ++x, t += 4) {
                QRgb c = s[x];
                if (opaque)
                    c |= 0xff000000u;
                else if (premultiplied)
                    c = qUnpremultiply(c);
                const int r = qRed(c), g = qGreen(c), b = qBlue(c);
                if (r < DARK_TEXEL_LIMIT && g < DARK_TEXEL_LIMIT && b < DARK_TEXEL_LIMIT) {
                    t[0] = t[1] = t[2] = DARK_TEXEL_GREY;
                    t[3] = 255;
                } else {
                    t[0] = static_cast<uint8_t>(r);
                    t[1] = static_cast<uint8_t>(g);
                    t[2] = static_cast<uint8_t>(b);
                    t[3] = static_cast<uint8_t>(qAlpha(c));
                }
            }
        }
    });
    return px;
}

}  // namespace brelvik
