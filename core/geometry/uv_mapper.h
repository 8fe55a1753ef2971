#pragma once
// Smart box UV remapper: rewrites a box-shaped OBJ model's UVs so that every face lands in the
// box-unwrap rectangle of the side of the box it belongs to.
#include "core/geometry/mesh_types.h"

#include <QRectF>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace brelvik {

struct ObjMesh;

// In the order that breaks ties between equally near sides.
enum class BoxSide { Left, Right, Bottom, Top, Back, Front };
inline constexpr int BOX_SIDE_COUNT = 6;

// For each side (indexed by BoxSide), the index of its rectangle in `rects`, or -1. Rectangles are in
// the box-unwrap square (0..1, y down); W, H, D are the box's extents along x, y and z.
std::array<int, BOX_SIDE_COUNT> assign_box_sides(const std::vector<QRectF>& rects, double W, double H,
                                                 double D, int front_face_offset);

// Writes the remapped copy of `filepath` into the private temporary folder and returns its path; the
// file name holds a hash of the model's full path, so two models of the same name do not collide.
// Returns `filepath` itself when there are no rectangles or the model has no faces. Throws on a model
// that cannot be read or written, or malformed content.
QString apply_smart_uv_remapping(const QString& filepath, const std::vector<QRectF>& multi_roi_rects,
                                 int front_face_offset = 0);

// The copy: a header comment, every point, the new UVs and every normal, then the model's group,
// object and material lines and its faces with rewritten corners (absolute indices, the new UV
// numbers). `uv_numbers` holds each corner's 1-based UV number.
QString _rewrite_obj(std::string_view model_text, const QString& out_path, const ObjMesh& mesh,
                     const std::vector<Vec2>& new_uvs, const std::vector<int>& uv_numbers);

}  // namespace brelvik
