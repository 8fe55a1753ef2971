#include "ui/gl/staging_mesh_arrays.h"

#include "core/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace brelvik {

StagingGeometry build_staging_geometry(const MeshState& s) {
    StagingGeometry out;
    const std::vector<Vec3f>& pts = s.mesh_points;
    const std::vector<int>& idx = s.mesh_indices;
    out.vertices.reserve(idx.size());
    out.corners.reserve(idx.size());
    out.triangles.reserve(idx.size() * 3);
    std::vector<uint64_t> edge_keys;
    edge_keys.reserve(idx.size());
    size_t start = 0;
    for (const int count : s.mesh_counts) {
        const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), idx.size() - start);
        const size_t first = start;
        start += n;
        if (n < 3) continue;
        bool known = true;
        for (size_t k = first; k < first + n && known; ++k)
            known = idx[k] >= 0 && static_cast<size_t>(idx[k]) < pts.size();
        if (!known) continue;

        const Vec3f& p0 = pts[static_cast<size_t>(idx[first])];
        const Vec3f& p1 = pts[static_cast<size_t>(idx[first + 1])];
        const Vec3f& p2 = pts[static_cast<size_t>(idx[first + 2])];
        const float e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const float e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        float nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        if (len != 0.0f)
            for (float& c : nrm) c /= len;

        const auto base = static_cast<uint32_t>(out.vertices.size());
        for (size_t k = first; k < first + n; ++k) {
            const Vec3f& p = pts[static_cast<size_t>(idx[k])];
            out.vertices.push_back({{p.x, p.y, p.z}, {nrm[0], nrm[1], nrm[2]}});
            out.corners.push_back(static_cast<uint32_t>(k));
            const auto a = static_cast<uint32_t>(idx[k]);
            const auto b = static_cast<uint32_t>(idx[k + 1 < first + n ? k + 1 : first]);
            if (a != b) edge_keys.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
        }
        for (uint32_t k = 1; k + 1 < n; ++k) {
            out.triangles.push_back(base);
            out.triangles.push_back(base + k);
            out.triangles.push_back(base + k + 1);
        }
        ++out.faces;
    }
    std::sort(edge_keys.begin(), edge_keys.end());
    edge_keys.erase(std::unique(edge_keys.begin(), edge_keys.end()), edge_keys.end());
    out.edges.reserve(edge_keys.size() * 2);
    for (const uint64_t key : edge_keys) {
        out.edges.push_back(static_cast<uint32_t>(key >> 32));
        out.edges.push_back(static_cast<uint32_t>(key & 0xffffffffu));
    }
    return out;
}

std::vector<StagingUvColour> build_staging_uvs(const MeshState& s, const StagingGeometry& g) {
    std::vector<StagingUvColour> out;
    build_staging_uvs(s, g.corners, out);
    return out;
}

void build_staging_uvs(const MeshState& s, const std::vector<uint32_t>& corners,
                       std::vector<StagingUvColour>& out) {
    if (s.mesh_uvs.empty()) {
        out.clear();
        return;
    }
    const CornerUvRule uv_of(s.mesh_uvs.size(), s.mesh_uv_indices, s.mesh_points.size(), s.mesh_indices);
    const size_t n = corners.size();
    out.resize(n);
    const auto of = [&](int t) {
        const Vec2f& uv = s.mesh_uvs[static_cast<size_t>(t)];
        return StagingUvColour{{uv.u, uv.v}, {uv.u, 1.0f, uv.v}};
    };
    // Corners in slices on the workers; a corner without UV carries over the one before it, so a
    // mesh that has such corners is done again in order.
    constexpr size_t SLICE = 65536;
    std::atomic<bool> missing{false};
    parallel_for(static_cast<int>((n + SLICE - 1) / SLICE), [&](int task) {
        const size_t begin = static_cast<size_t>(task) * SLICE, end = std::min(n, begin + SLICE);
        for (size_t v = begin; v < end; ++v) {
            const int t = uv_of(corners[v]);
            if (t < 0) {
                missing = true;
                return;
            }
            out[v] = of(t);
        }
    });
    if (!missing) return;
    StagingUvColour current{{0, 0}, {UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY}};
    for (size_t v = 0; v < n; ++v) {
        if (const int t = uv_of(corners[v]); t >= 0) current = of(t);
        out[v] = current;
    }
}

StagingMeshArrays build_staging_arrays(const MeshState& s) {
    const StagingGeometry g = build_staging_geometry(s);
    const std::vector<StagingUvColour> uvs = build_staging_uvs(s, g);
    StagingMeshArrays out;
    out.has_uvs = !s.mesh_uvs.empty();
    out.faces = g.faces;
    out.triangles = g.triangles;
    out.edges = g.edges;
    out.vertices.reserve(g.vertices.size());
    for (size_t v = 0; v < g.vertices.size(); ++v) {
        const StagingPositionNormal& p = g.vertices[v];
        const StagingUvColour t =
            out.has_uvs ? uvs[v]
                        : StagingUvColour{{0, 0}, {UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY}};
        out.vertices.push_back({{p.position[0], p.position[1], p.position[2]},
                                {p.normal[0], p.normal[1], p.normal[2]},
                                {t.uv[0], t.uv[1]},
                                {t.colour[0], t.colour[1], t.colour[2]}});
    }
    return out;
}

}  // namespace brelvik
