#include "ui/gl/staging_mesh_arrays.h"

#include "core/base/parallel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace brelvik {
namespace {

// Faces a chunk of the parallel passes; small meshes stay in one chunk.
constexpr size_t FACES_PER_CHUNK = 32768;

struct Chunk {
    size_t first_face = 0, end_face = 0;
    size_t vertices = 0, triangles = 0, faces = 0;  // what its drawn faces add
    size_t vertex_base = 0, triangle_base = 0;      // where they go
    int last_uv = -1;                               // the UV of its last drawn corner that has one
    int carried_uv = -1;                            // the UV its first corners carry on from before it
    std::vector<uint64_t> edge_keys;
};

}  // namespace

StagingMeshArrays build_staging_arrays(const MeshState& s, bool with_edges) {
    StagingMeshArrays out;
    out.with_edges = with_edges;
    const std::vector<Vec3f>& pts = s.mesh_points;
    const std::vector<int>& idx = s.mesh_indices;
    out.has_uvs = !s.mesh_uvs.empty();
    const std::vector<int> uv_of =
        out.has_uvs ? corner_uv_lookup(s.mesh_uvs.size(), s.mesh_uv_indices, pts.size(), idx)
                    : std::vector<int>{};

    // Where each face's corners start and how many it has; 0 for a face that is not drawn.
    const size_t face_count = s.mesh_counts.size();
    std::vector<size_t> start(face_count);
    std::vector<uint32_t> corners(face_count);
    size_t at = 0;
    for (size_t f = 0; f < face_count; ++f) {
        const size_t n = std::min(static_cast<size_t>(std::max(s.mesh_counts[f], 0)), idx.size() - at);
        start[f] = at;
        corners[f] = static_cast<uint32_t>(n);
        at += n;
    }

    std::vector<Chunk> chunks((face_count + FACES_PER_CHUNK - 1) / FACES_PER_CHUNK);
    for (size_t c = 0; c < chunks.size(); ++c) {
        chunks[c].first_face = c * FACES_PER_CHUNK;
        chunks[c].end_face = std::min(face_count, (c + 1) * FACES_PER_CHUNK);
    }
    auto drawn = [&](size_t f) {
        const size_t n = corners[f];
        if (n < 3) return false;
        for (size_t k = start[f]; k < start[f] + n; ++k)
            if (idx[k] < 0 || static_cast<size_t>(idx[k]) >= pts.size()) return false;
        return true;
    };

    // Pass 1: which faces are drawn, and what each chunk adds.
    parallel_for(static_cast<int>(chunks.size()), [&](int c) {
        Chunk& ch = chunks[static_cast<size_t>(c)];
        for (size_t f = ch.first_face; f < ch.end_face; ++f) {
            if (!drawn(f)) {
                corners[f] = 0;
                continue;
            }
            ch.vertices += corners[f];
            ch.triangles += 3 * (corners[f] - 2);
            ++ch.faces;
            if (out.has_uvs)
                for (size_t k = start[f]; k < start[f] + corners[f]; ++k)
                    if (uv_of[k] >= 0) ch.last_uv = uv_of[k];
        }
    });
    size_t vertices = 0, triangles = 0;
    int carried = -1;
    for (Chunk& ch : chunks) {
        ch.vertex_base = vertices;
        ch.triangle_base = triangles;
        ch.carried_uv = carried;
        vertices += ch.vertices;
        triangles += ch.triangles;
        out.faces += ch.faces;
        if (ch.last_uv >= 0) carried = ch.last_uv;
    }

    // Pass 2: the chunks fill their own parts. A corner without UV keeps the one drawn before it.
    out.vertices.resize(vertices);
    out.triangles.resize(triangles);
    parallel_for(static_cast<int>(chunks.size()), [&](int c) {
        Chunk& ch = chunks[static_cast<size_t>(c)];
        float uv[2] = {0, 0};
        float colour[3] = {UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY};
        auto take_uv = [&](int t) {
            const Vec2f& p = s.mesh_uvs[static_cast<size_t>(t)];
            uv[0] = p.u, uv[1] = p.v;
            colour[0] = p.u, colour[1] = 1.0f, colour[2] = p.v;
        };
        if (ch.carried_uv >= 0) take_uv(ch.carried_uv);
        if (with_edges) ch.edge_keys.reserve(ch.vertices);
        StagingVertex* v = out.vertices.data() + ch.vertex_base;
        uint32_t* tri = out.triangles.data() + ch.triangle_base;
        auto base = static_cast<uint32_t>(ch.vertex_base);
        for (size_t f = ch.first_face; f < ch.end_face; ++f) {
            const size_t n = corners[f];
            if (n == 0) continue;
            const size_t first = start[f];
            const Vec3f& p0 = pts[static_cast<size_t>(idx[first])];
            const Vec3f& p1 = pts[static_cast<size_t>(idx[first + 1])];
            const Vec3f& p2 = pts[static_cast<size_t>(idx[first + 2])];
            const float e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const float e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            float nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            if (len != 0.0f)
                for (float& x : nrm) x /= len;

            for (size_t k = first; k < first + n; ++k) {
                const Vec3f& p = pts[static_cast<size_t>(idx[k])];
                if (out.has_uvs && uv_of[k] >= 0) take_uv(uv_of[k]);
                *v++ = {{p.x, p.y, p.z},
                        {nrm[0], nrm[1], nrm[2]},
                        {uv[0], uv[1]},
                        {colour[0], colour[1], colour[2]}};
                if (!with_edges) continue;
                const auto a = static_cast<uint32_t>(idx[k]);
                const auto b = static_cast<uint32_t>(idx[k + 1 < first + n ? k + 1 : first]);
                if (a != b) ch.edge_keys.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
            }
            for (uint32_t k = 1; k + 1 < n; ++k) {
                *tri++ = base;
                *tri++ = base + k;
                *tri++ = base + k + 1;
            }
            base += static_cast<uint32_t>(n);
        }
        if (with_edges) {
            std::sort(ch.edge_keys.begin(), ch.edge_keys.end());
            ch.edge_keys.erase(std::unique(ch.edge_keys.begin(), ch.edge_keys.end()), ch.edge_keys.end());
        }
    });
    if (!with_edges) return out;

    // Each chunk's edges are sorted and distinct: merge them pairwise, a round at a time, and drop
    // those that two chunks share.
    std::vector<std::vector<uint64_t>> runs;
    runs.reserve(chunks.size());
    for (Chunk& ch : chunks) runs.push_back(std::move(ch.edge_keys));
    while (runs.size() > 1) {
        std::vector<std::vector<uint64_t>> merged((runs.size() + 1) / 2);
        parallel_for(static_cast<int>(merged.size()), [&](int i) {
            const size_t a = 2 * static_cast<size_t>(i), b = a + 1;
            if (b == runs.size()) {
                merged[static_cast<size_t>(i)] = std::move(runs[a]);
                return;
            }
            std::vector<uint64_t>& m = merged[static_cast<size_t>(i)];
            m.reserve(runs[a].size() + runs[b].size());
            std::merge(runs[a].begin(), runs[a].end(), runs[b].begin(), runs[b].end(), std::back_inserter(m));
            m.erase(std::unique(m.begin(), m.end()), m.end());
            std::vector<uint64_t>().swap(runs[a]);
            std::vector<uint64_t>().swap(runs[b]);
        });
        runs = std::move(merged);
    }
    const std::vector<uint64_t> keys = runs.empty() ? std::vector<uint64_t>{} : std::move(runs[0]);
    out.edges.reserve(keys.size() * 2);
    for (const uint64_t key : keys) {
        out.edges.push_back(static_cast<uint32_t>(key >> 32));
        out.edges.push_back(static_cast<uint32_t>(key & 0xffffffffu));
    }
    return out;
}

}  // namespace brelvik
