#include "uv_sphere.h"

#include <cmath>
#include <numbers>

namespace brelvik::thumbs {

MeshState uv_sphere(int rings, int segments) {
    MeshState m;
    const double pi = std::numbers::pi;
    // Points: the north pole, the inner rings from the top down, the south pole.
    m.mesh_points.push_back({0, 1, 0});
    for (int r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;  // from the north pole
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            m.mesh_points.push_back({float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                                     float(-std::sin(theta) * std::sin(phi))});
        }
    }
    m.mesh_points.push_back({0, -1, 0});
    const int south = int(m.mesh_points.size()) - 1;
    auto point = [&](int r, int s) {
        return r == 0 ? 0 : r == rings ? south : 1 + (r - 1) * segments + s % segments;
    };

    // UVs on a (segments + 1) x (rings + 1) lattice: the seam has both u = 0 and u = 1.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
            m.mesh_uvs.push_back({float(double(s) / segments), float(1.0 - double(r) / rings)});
    auto uv = [&](int r, int s) { return r * (segments + 1) + s; };

    std::vector<int> uv_indices;
    auto corner = [&](int r, int s) {
        m.mesh_indices.push_back(point(r, s));
        uv_indices.push_back(uv(r, s));
    };
    // Counter-clockwise seen from outside: down the ring, then around.
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            if (r == 0) {
                corner(0, s), corner(1, s), corner(1, s + 1);
                m.mesh_counts.push_back(3);
            } else if (r == rings - 1) {
                corner(r, s), corner(rings, s), corner(r, s + 1);
                m.mesh_counts.push_back(3);
            } else {
                corner(r, s), corner(r + 1, s), corner(r + 1, s + 1), corner(r, s + 1);
                m.mesh_counts.push_back(4);
            }
        }
    m.mesh_uv_indices = std::move(uv_indices);
    m.mesh_bounds = Bounds3{{-1, -1, -1}, {1, 1, 1}};
    m.uv_source_mode = "Original";
    m.mesh_changed();
    return m;
}

}  // namespace brelvik::thumbs
