#pragma once
// The paint undo of MASK CONSTRUCTION. A step keeps the layer's pixels as they were before one
// stroke, only where the stroke reached: whole tiles of the layer, run-length packed. A painted
// layer holds few distinct values (transparent, black, white), so a tile packs to a few kilobytes,
// and forty steps on a layer of 8192 x 11585 pixels stay far below one copy of it.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace brelvik {

// Run-length packing of the 32-bit pixels of `rect` (inside the image), row by row.
QByteArray pack_pixels(const QImage& image, const QRect& rect);
// Writes packed pixels back into `rect`; false (and nothing certain written) for data that does
// not fill the rectangle exactly.
bool unpack_pixels(const QByteArray& packed, QImage& image, const QRect& rect);

class PaintUndoStep {
public:
    static constexpr int TILE = 256;

    explicit PaintUndoStep(QSize layer_size);

    // Keeps the tiles under `rect` that this step does not hold yet, as the layer has them now.
    void keep(const QImage& layer, const QRect& rect);
    // The layer as a whole, for a stroke that began by replacing the layer with one of another size:
    // undoing the step brings that layer back.
    void keep_replaced_layer(const QImage& layer);

    // Puts the kept tiles back into a layer of this step's size: the layer as it was before the
    // stroke. Nothing for a layer of another size.
    void restore_tiles(QImage& layer) const;
    // Undoes the step: the replaced layer when there was one, else the kept tiles.
    void undo(std::optional<QImage>& layer) const;

    QSize layer_size() const { return size_; }
    // The part of the layer the kept tiles cover.
    QRect bounds() const;
    bool replaces_layer() const { return !replaced_size_.isEmpty(); }
    bool replaced_was_crop = false;  // the replaced layer covered only the displayed crop
    std::size_t bytes() const { return bytes_; }

private:
    QSize size_;
    int cols_ = 0, rows_ = 0;
    std::vector<bool> kept_;                         // by tile index, row * cols_ + col
    std::vector<std::pair<int, QByteArray>> tiles_;  // the kept tiles, in the order kept
    QByteArray replaced_;
    QSize replaced_size_;
    QImage::Format replaced_format_ = QImage::Format_ARGB32_Premultiplied;
    std::size_t bytes_ = 0;

    QRect tile_rect(int index) const;
};

}  // namespace brelvik
