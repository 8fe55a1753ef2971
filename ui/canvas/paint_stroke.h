#pragma once
// The eraser of MASK CONSTRUCTION: a stroke drawn as straight pieces of about a fifth of the brush
// width with a round black pen, and the flattening that turns a stroke's soft fringe into a hard
// two-level edge.
#include <QImage>
#include <QPointF>
#include <QSize>

class QPainter;

namespace brelvik {

inline constexpr double STROKE_PIECE_SHARE = 0.22;  // piece length over brush width
inline constexpr double FLATTEN_SIGMA = 1.05;       // the flattening blur, pixels
inline constexpr int FLATTEN_REACH = 4;             // pixels beyond which that blur gives nothing
inline constexpr int FLATTEN_WHITE_SUM = 384;       // R + G + B from which a pixel becomes white

// brush_size_norm x the layer's larger side.
double brush_width_px(double brush_size_norm, QSize layer);
// max(1, int(length / max(1, 0.22 x width))).
int stroke_piece_count(double length, double width);
// One stroke from a to b in layer pixels: opaque black, round cap and join, `width` wide, as
// stroke_piece_count straight pieces (a round dot when a equals b). The painter's clip, hints and
// composition apply. Returns the number of pieces.
int draw_stroke_pieces(QPainter& painter, QPointF a, QPointF b, double width);

// Every pixel becomes transparent, opaque white or opaque black: the image (32-bit, premultiplied
// or straight) is blurred with a Gaussian of FLATTEN_SIGMA, each channel of the straight colour on
// its own; then alpha 0 gives (0, 0, 0, 0), else R + G + B of at least 384 gives white and less
// black. The image keeps its format.
void flatten_binary_mask(QImage& image);

}  // namespace brelvik
