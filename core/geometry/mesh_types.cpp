/*
 * Finds axis-aligned boxes by seeding a box with the first point that counts and widening it with
 * each further one, so no artificial starting extremes are needed.
 */
#include "core/geometry/mesh_types.h"

#include <algorithm>

namespace brelvik {
namespace {

void grow(Bounds3& b, const Vec3& p) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
}

}  // namespace

std::optional<Bounds3> bounds_of(const std::vector<Vec3>& points) {
    if (points.empty()) return std::nullopt;
    Bounds3 b{points[0], points[0]};
    for (const Vec3& p : points) grow(b, p);
    return b;
}

std::optional<Bounds3> bounds_of(const std::vector<Vec3>& points, const std::vector<char>& used) {
    std::optional<Bounds3> b;
    // When the two lists differ in length, only the entries that have both a point and a flag are
    // looked at.
    const size_t n = std::min(points.size(), used.size());
    for (size_t i = 0; i < n; ++i) {
        if (!used[i]) continue;
        if (!b)
            b = Bounds3{points[i], points[i]};
        else
            grow(*b, points[i]);
    }
    return b;
}

}  // namespace brelvik
