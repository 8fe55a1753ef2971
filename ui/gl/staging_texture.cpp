#include "ui/gl/staging_texture.h"

#include "core/base/parallel.h"

#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brelvik {
namespace {

constexpr int ROWS_PER_TASK = 16;

// Source pixels a texel covers along one side, with the share of each in 1/256: the area average.
struct Footprint {
    int first = 0;
    std::vector<uint32_t> weights;  // they sum to 256
};

std::vector<Footprint> footprints(int from, int to) {
    std::vector<Footprint> out(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = std::min<double>(from, (i + 1) * step);
        Footprint& f = out[static_cast<size_t>(i)];
        f.first = static_cast<int>(a);
        uint32_t sum = 0;
        size_t largest = 0;
        for (int j = f.first; j < from && j < b; ++j) {
            const double cover = std::min<double>(j + 1, b) - std::max<double>(j, a);
            const auto w = static_cast<uint32_t>(cover / step * 256 + 0.5);
            if (!f.weights.empty() && w > f.weights[largest]) largest = f.weights.size();
            f.weights.push_back(w);
            sum += w;
        }
        if (f.weights.empty()) f.weights.push_back(0);
        f.weights[largest] += 256 - sum;  // rounding goes to the largest share
    }
    return out;
}

// One texel from a pixel of ARGB32 memory (premultiplied, straight or opaque): RGBA bytes, colour
// without premultiplication, dark texels opaque grey.
inline uint32_t texel(QRgb c, bool premultiplied, bool opaque) {
    if (opaque) {
        c |= 0xff000000u;
    } else if (premultiplied && qAlpha(c) != 255) {
        c = qUnpremultiply(c);
    }
    const uint32_t r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r < DARK_TEXEL_LIMIT && g < DARK_TEXEL_LIMIT && b < DARK_TEXEL_LIMIT)
        return 0xff000000u | DARK_TEXEL_GREY << 16 | DARK_TEXEL_GREY << 8 | DARK_TEXEL_GREY;
    // RGBA8888 holds R, G, B, A in memory order: on a little-endian word, R in the low byte.
    return static_cast<uint32_t>(qAlpha(c)) << 24 | b << 16 | g << 8 | r;
}

void store(uint8_t* out, uint32_t t) { std::memcpy(out, &t, 4); }

}  // namespace

QImage staging_texture_pixels(const QImage& image, int max_size) {
    if (image.isNull()) return {};
    QImage src = image;
    const QImage::Format f = src.format();
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 && f != QImage::Format_RGB32)
        src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QSize target = src.size();
    const bool scale = max_size > 0 && (src.width() > max_size || src.height() > max_size);
    if (scale) {
        target = src.size().scaled(std::min(src.width(), max_size), std::min(src.height(), max_size),
                                   Qt::KeepAspectRatio);
        target = target.expandedTo(QSize(1, 1));
        // Averaging needs the colour weighted by its alpha, so transparent pixels lend none.
        if (src.format() == QImage::Format_ARGB32)
            src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
    const bool opaque = src.format() == QImage::Format_RGB32;
    const int w = target.width(), h = target.height();
    QImage px(w, h, QImage::Format_RGBA8888);
    if (px.isNull()) return {};

    if (!scale) {
        parallel_for((h + ROWS_PER_TASK - 1) / ROWS_PER_TASK, [&](int task) {
            for (int y = task * ROWS_PER_TASK; y < std::min(h, (task + 1) * ROWS_PER_TASK); ++y) {
                const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(h - 1 - y));
                uint8_t* t = px.scanLine(y);
                for (int x = 0; x < w; ++x) store(t + 4 * x, texel(s[x], premultiplied, opaque));
            }
        });
        return px;
    }

    // Scaled by a whole factor (an 8192-wide preview to 4096): each texel the mean of its k x k
    // pixels (a last row or column short of a whole block is left out).
    if (const int k = src.width() / w; src.width() == k * w && src.height() / k == h && k > 1) {
        const uint32_t area = static_cast<uint32_t>(k * k);
        parallel_for((h + ROWS_PER_TASK - 1) / ROWS_PER_TASK, [&](int task) {
            std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
            for (int y = task * ROWS_PER_TASK; y < std::min(h, (task + 1) * ROWS_PER_TASK); ++y) {
                std::fill(sums.begin(), sums.end(), 0u);
                const int top = (h - 1 - y) * k;
                for (int r = 0; r < k; ++r) {
                    const uint8_t* row = src.constScanLine(top + r);
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = row + static_cast<size_t>(x) * k * 4;
                        uint32_t* o = sums.data() + static_cast<size_t>(x) * 4;
                        for (int j = 0; j < k; ++j, p += 4) {
                            o[0] += p[0];
                            o[1] += p[1];
                            o[2] += p[2];
                            o[3] += p[3];
                        }
                    }
                }
                uint8_t* t = px.scanLine(y);
                const uint32_t half = area / 2;
                for (int x = 0; x < w; ++x) {
                    const uint32_t* o = sums.data() + static_cast<size_t>(x) * 4;
                    const QRgb c =
                        qRgba(static_cast<int>((o[2] + half) / area), static_cast<int>((o[1] + half) / area),
                              static_cast<int>((o[0] + half) / area), static_cast<int>((o[3] + half) / area));
                    store(t + 4 * x, texel(c, premultiplied, opaque));
                }
            }
        });
        return px;
    }

    // Scaled: each texel the area average of the pixels it covers, in one pass with the texel rule.
    const std::vector<Footprint> fx = footprints(src.width(), w);
    const std::vector<Footprint> fy = footprints(src.height(), h);
    const int sw = src.width();
    parallel_for((h + ROWS_PER_TASK - 1) / ROWS_PER_TASK, [&](int task) {
        std::vector<uint32_t> line(static_cast<size_t>(sw) * 4);
        for (int y = task * ROWS_PER_TASK; y < std::min(h, (task + 1) * ROWS_PER_TASK); ++y) {
            const Footprint& v = fy[static_cast<size_t>(h - 1 - y)];
            std::fill(line.begin(), line.end(), 0u);
            for (size_t k = 0; k < v.weights.size(); ++k) {
                const uint32_t wk = v.weights[k];
                if (!wk) continue;
                const uint8_t* s =
                    src.constScanLine(std::min(src.height() - 1, v.first + static_cast<int>(k)));
                uint32_t* l = line.data();
                for (size_t i = 0, n = line.size(); i < n; ++i) l[i] += wk * s[i];
            }
            uint8_t* t = px.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const Footprint& hf = fx[static_cast<size_t>(x)];
                uint32_t acc[4] = {0, 0, 0, 0};
                const uint32_t* l = line.data() + static_cast<size_t>(hf.first) * 4;
                for (size_t k = 0; k < hf.weights.size(); ++k) {
                    const uint32_t wk = hf.weights[k];
                    acc[0] += wk * l[k * 4];
                    acc[1] += wk * l[k * 4 + 1];
                    acc[2] += wk * l[k * 4 + 2];
                    acc[3] += wk * l[k * 4 + 3];
                }
                // Bytes B, G, R, A of ARGB32 memory, each scaled by 65536.
                const QRgb c =
                    qRgba(static_cast<int>((acc[2] + 32768) >> 16), static_cast<int>((acc[1] + 32768) >> 16),
                          static_cast<int>((acc[0] + 32768) >> 16), static_cast<int>((acc[3] + 32768) >> 16));
                store(t + 4 * x, texel(c, premultiplied, opaque));
            }
        }
    });
    return px;
}

}  // namespace brelvik
