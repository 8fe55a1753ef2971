#pragma once
// An image reduced by a power of two, for drawing a very large image much smaller than it is: a
// full-page canvas of 8192 pixels shown in a few hundred would otherwise be sampled across hundreds
// of megabytes at every repaint, and sampled sparsely, so that thin lines flicker.
#include <QImage>
#include <QRect>

namespace brelvik {

class ImageReduction {
public:
    // Source pixels per widget pixel from which a reduction is drawn instead of the source.
    static constexpr double MIN_SCALE = 3.0;

    // The reduction of `source` (32-bit) that keeps at least 1.5 of its pixels per widget pixel at
    // `scale` source pixels per widget pixel, or none below MIN_SCALE. It is made again when the
    // source is another one or has changed, except that a change confined to `changed` (source
    // pixels) is applied there only, when `changed_known` says so.
    const QImage* get(const QImage& source, double scale, const QRect& changed = {},
                      bool changed_known = false);
    int factor() const { return factor_; }
    void reset();

private:
    QImage image_;
    int factor_ = 0;
    qint64 key_ = 0;
};

// The box average of each f x f block of a 32-bit image (channel by channel), for the cells of `out`.
void reduce_blocks(const QImage& source, QImage& out, int f, const QRect& cells);

}  // namespace brelvik
