// Any bytes as a model file for the product thumbnail: the reader never crashes, keeps every point
// it read, shows only fan triangles of the faces (a filter a part of them), and frames them by finite
// coordinates of points that exist.
#include "ui/gl/thumbnail_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "thumbnail_obj fuzz check failed: %s\n", what);
    std::abort();
}

void check_frame(const brelvik::ThumbnailMesh& m) {
    if (!m.bbox) return;
    const brelvik::ThumbBox& b = *m.bbox;
    check(
        std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) && std::isfinite(b.max_y),
        "a frame that is no finite box");
    check(b.min_x <= b.max_x && b.min_y <= b.max_y, "a frame turned inside out");
    bool x_from_point = false, y_from_point = false;
    for (const brelvik::Vec3f& p : *m.verts) {
        x_from_point = x_from_point || p.x == b.min_x;
        y_from_point = y_from_point || p.y == b.max_y;
    }
    check(x_from_point && y_from_point, "a frame edge no point lies on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brelvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ThumbnailMesh all = read_thumbnail_obj_text(text, std::nullopt);
    const ThumbnailMesh some = read_thumbnail_obj_text(text, std::vector<std::string>{"body_part", "cap"});
    check(all.verts && all.tris && some.verts && some.tris, "lists missing");
    check(all.verts->size() == some.verts->size() &&
              (all.verts->empty() ||
               std::memcmp(all.verts->data(), some.verts->data(), all.verts->size() * sizeof(Vec3f)) == 0),
          "the filter changed the points");  // bit for bit: points may be NaN
    // The filter's triangles are the whole model's, in order, some left out.
    auto it = all.tris->begin();
    for (const ThumbTriangle& t : *some.tris) {
        it = std::find(it, all.tris->end(), t);
        check(it != all.tris->end(), "a filtered triangle the model does not have");
        ++it;
    }
    check(all.tris->empty() == some.tris->empty(), "a filter that selects nothing hides the model");
    check_frame(all);
    check_frame(some);
    return 0;
}
