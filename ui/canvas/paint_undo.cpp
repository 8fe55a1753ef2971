/*
 * Keeps a packed copy of the pixels that painting is about to change and writes them back on undo.
 * A step stores either the touched tiles, each packed once by keep, or a whole layer through
 * keep_replaced_layer, and undo prefers the whole layer when there is one. Both paths use the same
 * run-length packing, and bytes_ follows the memory the step takes. The keep calls must come
 * before the pixels change.
 */
#include "ui/canvas/paint_undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brelvik {

namespace {

// A run costs 8 bytes, a header and a pixel, and two literal pixels cost 8 as well, so packing
// shorter repeats would save nothing and could split a literal block.
constexpr int MIN_RUN = 3;  // shorter repeats stay literal

void put(QByteArray& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

// One row: a header n > 0 followed by n literal pixels, or n < 0 followed by one pixel repeated -n
// times.
void pack_row(QByteArray& out, const std::uint32_t* px, int width) {
    // The row A A A A B C becomes -4, A, 2, B, C: 20 bytes in place of 24.
    int i = 0;
    int literal_start = 0;
    const auto flush_literals = [&](int end) {
        if (end <= literal_start) return;
        const std::int32_t n = end - literal_start;
        put(out, &n, sizeof n);
        put(out, px + literal_start, sizeof(std::uint32_t) * static_cast<std::size_t>(n));
    };
    while (i < width) {
        int j = i + 1;
        while (j < width && px[j] == px[i]) ++j;
        if (j - i >= MIN_RUN) {
            flush_literals(i);
            const std::int32_t n = -(j - i);
            put(out, &n, sizeof n);
            put(out, px + i, sizeof(std::uint32_t));
            literal_start = j;
        }
        // After a short repeat literal_start stays behind, so those pixels join the next literal
        // block.
        i = j;
    }
    flush_literals(width);
}

bool is_32_bit(const QImage& image) { return image.depth() == 32; }

}  // namespace

QByteArray pack_pixels(const QImage& image, const QRect& rect) {
    QByteArray out;
    const QRect r = rect.intersected(image.rect());
    // A rectangle that reaches outside the image is refused, not cut. An empty result therefore
    // means failure, as a valid rectangle gives at least one header and one pixel.
    if (r.isEmpty() || !is_32_bit(image) || r != rect) return out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        pack_row(out, reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + r.x(), r.width());
    out.squeeze();
    return out;
}

// Succeeds only if the data fills the rectangle exactly. On failure the rows before the fault may
// already be overwritten.
bool unpack_pixels(const QByteArray& packed, QImage& image, const QRect& rect) {
    if (!is_32_bit(image) || rect.intersected(image.rect()) != rect || rect.isEmpty()) return false;
    const char* p = packed.constData();
    const char* end = p + packed.size();
    const auto take = [&](void* dst, std::size_t n) {
        if (static_cast<std::size_t>(end - p) < n) return false;
        std::memcpy(dst, p, n);
        p += n;
        return true;
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + rect.x();
        int x = 0;
        while (x < rect.width()) {
            std::int32_t n = 0;
            // pack_row writes no zero header, so one here means damaged data.
            if (!take(&n, sizeof n) || n == 0) return false;
            if (n > 0) {
                // A block must end within its row, since packing starts afresh on each row; this
                // also keeps the copy inside the rectangle.
                if (n > rect.width() - x ||
                    !take(row + x, sizeof(std::uint32_t) * static_cast<std::size_t>(n)))
                    return false;
                x += n;
            } else {
                // Negating the smallest 32-bit value would overflow, so the count is widened
                // first.
                const std::int64_t count = -static_cast<std::int64_t>(n);
                std::uint32_t v = 0;
                if (count > rect.width() - x || !take(&v, sizeof v)) return false;
                std::fill(row + x, row + x + count, v);
                x += static_cast<int>(count);
            }
        }
    }
    // Bytes left over mean that the data was packed for another rectangle.
    return p == end;
}

PaintUndoStep::PaintUndoStep(QSize layer_size) : size_(layer_size) {
    if (size_.isEmpty()) return;
    // Rounding up gives a partly filled last column or row a tile of its own.
    cols_ = (size_.width() + TILE - 1) / TILE;
    rows_ = (size_.height() + TILE - 1) / TILE;
    kept_.assign(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), false);
    bytes_ = sizeof(PaintUndoStep) + kept_.size() / 8;
}

// Tiles are numbered row by row: with 5 columns, index 12 is column 2 of row 2. Those at the right
// and bottom edges are cut to the layer.
QRect PaintUndoStep::tile_rect(int index) const {
    const int col = index % cols_, row = index / cols_;
    return QRect(col * TILE, row * TILE, TILE, TILE).intersected(QRect(QPoint(0, 0), size_));
}

void PaintUndoStep::keep(const QImage& layer, const QRect& rect) {
    if (layer.size() != size_ || kept_.empty()) return;
    const QRect r = rect.intersected(layer.rect());
    if (r.isEmpty()) return;
    for (int row = r.top() / TILE; row <= r.bottom() / TILE; ++row) {
        for (int col = r.left() / TILE; col <= r.right() / TILE; ++col) {
            const int index = row * cols_ + col;
            // The first copy wins. Packing the tile again later in the stroke would store pixels
            // that are already painted.
            if (kept_[static_cast<std::size_t>(index)]) continue;
            kept_[static_cast<std::size_t>(index)] = true;
            QByteArray tile = pack_pixels(layer, tile_rect(index));
            bytes_ += static_cast<std::size_t>(tile.size()) + sizeof(std::pair<int, QByteArray>);
            tiles_.emplace_back(index, std::move(tile));
        }
    }
}

void PaintUndoStep::keep_replaced_layer(const QImage& layer) {
    // The old copy's size is taken off first, so a second call does not count twice.
    bytes_ -= static_cast<std::size_t>(replaced_.size());
    replaced_ = pack_pixels(layer, layer.rect());
    replaced_size_ = layer.size();
    replaced_format_ = layer.format();
    bytes_ += static_cast<std::size_t>(replaced_.size());
}

void PaintUndoStep::restore_tiles(QImage& layer) const {
    if (layer.size() != size_) return;
    // Tiles do not overlap, so their order does not matter.
    for (const auto& [index, tile] : tiles_) unpack_pixels(tile, layer, tile_rect(index));
}

// Covers whole tiles, so it can be larger than the painted area; it is empty if no tile was kept.
QRect PaintUndoStep::bounds() const {
    QRect r;
    for (const auto& tile : tiles_) r |= tile_rect(tile.first);
    return r;
}

void PaintUndoStep::undo(std::optional<QImage>& layer) const {
    if (!replaced_size_.isEmpty()) {
        QImage old(replaced_size_, replaced_format_);
        // Unpacking goes into a separate image, so a failure leaves the current layer as it is.
        // This path also works when there is no current layer.
        if (!old.isNull() && unpack_pixels(replaced_, old, old.rect())) layer = std::move(old);
        return;
    }
    if (layer) restore_tiles(*layer);
}

}  // namespace brelvik
