/*
 * Turns a mesh's points, faces and UVs into flat vertex, index and edge arrays, split over worker
 * tasks. The geometry goes over the faces in three passes: sum the corners, choose the drawn faces
 * and count their output, then fill. Running sums between the passes turn counts into offsets, so
 * each task writes its own range without locks and the output keeps face order. The UV step reads
 * the corner list the geometry leaves behind, so the geometry comes first and both must be given
 * the same mesh state.
 */
#include "ui/gl/staging_mesh_arrays.h"

#include "core/base/parallel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace brelvik {
namespace {

// Faces a chunk of the geometry's parallel passes, and corners a slice of the UVs'; small meshes
// stay in one.
constexpr size_t FACES_PER_CHUNK = 32768;
// Also the slice size when the distinct edge keys are unpacked into index pairs.
constexpr size_t CORNERS_PER_SLICE = 65536;

// Carried from pass to pass; within a pass a task touches only its own chunk, so the fields need
// no locking.
struct Chunk {
    size_t first_face = 0, end_face = 0;
    // Holds the chunk's own corner total after the first pass, until the running sum replaces it
    // with the start.
    size_t first_corner = 0;                        // where its faces' corners would start, before the cut
    // `triangles` counts indices, not triangles: a drawn quad adds 4 vertices and 6 here.
    size_t vertices = 0, triangles = 0, faces = 0;  // what its drawn faces add
    size_t vertex_base = 0, triangle_base = 0;      // where they go
    std::vector<uint64_t> edge_keys;                // sorted and distinct
};

// Rounds up, so 32769 faces make two chunks, while no items make no task at all.
int task_count(size_t items, size_t per_task) { return static_cast<int>((items + per_task - 1) / per_task); }

// Sorted, distinct runs of edge keys merged pairwise, a round at a time on the workers; an edge that
// two runs share is kept once.
std::vector<uint64_t> merge_edge_runs(std::vector<std::vector<uint64_t>> runs) {
    // Each round halves the number of runs, rounding up: five become three, then two, then one.
    while (runs.size() > 1) {
        std::vector<std::vector<uint64_t>> merged((runs.size() + 1) / 2);
        parallel_for(static_cast<int>(merged.size()), [&](int i) {
            const size_t a = 2 * static_cast<size_t>(i), b = a + 1;
            std::vector<uint64_t>& m = merged[static_cast<size_t>(i)];
            // With an odd number of runs the last has no partner and moves on to the next round
            // unchanged.
            if (b == runs.size()) {
                m = std::move(runs[a]);
                return;
            }
            m.reserve(runs[a].size() + runs[b].size());
            std::merge(runs[a].begin(), runs[a].end(), runs[b].begin(), runs[b].end(), std::back_inserter(m));
            // Each input is distinct in itself, so a key occurs at most twice, and the merge has
            // put the two side by side, where unique finds them.
            m.erase(std::unique(m.begin(), m.end()), m.end());
            // Swapping with an empty vector gives the memory back at once; clear() would keep the
            // capacity until the round ends.
            std::vector<uint64_t>().swap(runs[a]);
            std::vector<uint64_t>().swap(runs[b]);
        });
        runs = std::move(merged);
    }
    return runs.empty() ? std::vector<uint64_t>{} : std::move(runs[0]);
}

}  // namespace

StagingGeometry build_staging_geometry(const MeshState& s, bool with_edges) {
    StagingGeometry out;
    out.with_edges = with_edges;
    const std::vector<Vec3f>& pts = s.mesh_points;
    const std::vector<int>& idx = s.mesh_indices;
    const std::vector<int>& counts = s.mesh_counts;
    const size_t face_count = counts.size(), corner_count = idx.size();
    // A negative count is read as zero, so it can't wrap to a huge size.
    auto corners_of = [&](size_t f) { return static_cast<size_t>(std::max(counts[f], 0)); };

    std::vector<Chunk> chunks(static_cast<size_t>(task_count(face_count, FACES_PER_CHUNK)));
    for (size_t c = 0; c < chunks.size(); ++c) {
        chunks[c].first_face = c * FACES_PER_CHUNK;
        chunks[c].end_face = std::min(face_count, (c + 1) * FACES_PER_CHUNK);
    }
    const int tasks = static_cast<int>(chunks.size());

    // Where each chunk's corners start. A face takes at most the corners that are left, so a face
    // starts at the sum of the counts before it, cut to the corners there are.
    parallel_for(tasks, [&](int c) {
        Chunk& ch = chunks[static_cast<size_t>(c)];
        for (size_t f = ch.first_face; f < ch.end_face; ++f) ch.first_corner += corners_of(f);
    });
    size_t raw = 0;
    // Swaps each chunk's total for the sum of those before it: totals 10, 7, 5 become starts 0,
    // 10, 17.
    for (Chunk& ch : chunks) raw += std::exchange(ch.first_corner, raw);

    // Which faces are drawn, and what each chunk adds.
    std::vector<char> drawn(face_count, 0);
    parallel_for(tasks, [&](int c) {
        Chunk& ch = chunks[static_cast<size_t>(c)];
        // The counts may add up to more than the corners there are; the cut keeps `corner_count -
        // at` from wrapping below zero.
        size_t at = std::min(ch.first_corner, corner_count);
        for (size_t f = ch.first_face; f < ch.end_face; ++f) {
            const size_t n = std::min(corners_of(f), corner_count - at), first = at;
            // Advances before the face is judged, because a face that isn't drawn still uses up
            // its corners. With 10 corners and counts 4, 4, 4 the third face gets 2 and is
            // dropped.
            at += n;
            if (n < 3) continue;
            bool known = true;
            for (size_t k = first; k < first + n && known; ++k)
                known = idx[k] >= 0 && static_cast<size_t>(idx[k]) < pts.size();
            if (!known) continue;
            // Tasks write neighbouring flags at the same time, which is sound for separate chars
            // but wouldn't be for the packed bits of vector<bool>.
            drawn[f] = 1;
            ch.vertices += n;
            // A fan over n corners has n - 2 triangles of three indices: 9 for a pentagon.
            ch.triangles += 3 * (n - 2);
            ++ch.faces;
        }
    });
    size_t vertices = 0, triangles = 0;
    for (Chunk& ch : chunks) {
        ch.vertex_base = vertices;
        ch.triangle_base = triangles;
        vertices += ch.vertices;
        triangles += ch.triangles;
        out.faces += ch.faces;
    }

    // The chunks fill their own parts.
    out.vertices.resize(vertices);
    // These arrays come up uninitialised, so the fill below must write exactly as many elements as
    // were counted above.
    out.corners.resize(vertices);
    out.triangles.resize(triangles);
    parallel_for(tasks, [&](int c) {
        Chunk& ch = chunks[static_cast<size_t>(c)];
        // Enough for the whole chunk, as a drawn corner yields at most one edge.
        if (with_edges) ch.edge_keys.reserve(ch.vertices);
        StagingPositionNormal* v = out.vertices.data() + ch.vertex_base;
        uint32_t* corner = out.corners.data() + ch.vertex_base;
        uint32_t* tri = out.triangles.data() + ch.triangle_base;
        // Index of the current face's first vertex in the whole array, not within the chunk, so
        // the triangles need no later shift.
        auto base = static_cast<uint32_t>(ch.vertex_base);
        size_t at = std::min(ch.first_corner, corner_count);
        for (size_t f = ch.first_face; f < ch.end_face; ++f) {
            // Has to step through the corners just as the counting pass did, or `drawn` and the
            // offsets would no longer fit.
            const size_t n = std::min(corners_of(f), corner_count - at), first = at;
            at += n;
            if (!drawn[f]) continue;
            const Vec3f& p0 = pts[static_cast<size_t>(idx[first])];
            const Vec3f& p1 = pts[static_cast<size_t>(idx[first + 1])];
            const Vec3f& p2 = pts[static_cast<size_t>(idx[first + 2])];
            // The flat normal is the cross product of two edges from the first corner; later
            // corners of a polygon have no say in it.
            const float e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const float e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            float nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            // If the first three corners lie on one line the normal stays zero, where dividing
            // would give NaN.
            if (len != 0.0f)
                for (float& x : nrm) x /= len;

            for (size_t k = first; k < first + n; ++k) {
                const Vec3f& p = pts[static_cast<size_t>(idx[k])];
                *v++ = {{p.x, p.y, p.z}, {nrm[0], nrm[1], nrm[2]}};
                *corner++ = static_cast<uint32_t>(k);
                if (!with_edges) continue;
                const auto a = static_cast<uint32_t>(idx[k]);
                // The last corner pairs with the first, which closes the outline.
                const auto b = static_cast<uint32_t>(idx[k + 1 < first + n ? k + 1 : first]);
                // The smaller point index goes in the high half, so 7-3 and 3-7 give the same key
                // and count as one edge. An edge from a point to itself is dropped.
                if (a != b) ch.edge_keys.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
            }
            // Fans out from the first corner: a quad whose base is 8 gives 8, 9, 10 and 8, 10, 11.
            for (uint32_t k = 1; k + 1 < n; ++k) {
                *tri++ = base;
                *tri++ = base + k;
                *tri++ = base + k + 1;
            }
            base += static_cast<uint32_t>(n);
        }
        if (with_edges) {
            // The merging of runs relies on this order, and an edge shared by two faces of the
            // chunk goes here already.
            std::sort(ch.edge_keys.begin(), ch.edge_keys.end());
            ch.edge_keys.erase(std::unique(ch.edge_keys.begin(), ch.edge_keys.end()), ch.edge_keys.end());
        }
    });
    if (!with_edges) return out;

    std::vector<std::vector<uint64_t>> runs;
    runs.reserve(chunks.size());
    for (Chunk& ch : chunks) runs.push_back(std::move(ch.edge_keys));
    const std::vector<uint64_t> keys = merge_edge_runs(std::move(runs));
    out.edges.resize(keys.size() * 2);
    parallel_for(task_count(keys.size(), CORNERS_PER_SLICE), [&](int task) {
        const size_t begin = static_cast<size_t>(task) * CORNERS_PER_SLICE,
                     end = std::min(keys.size(), begin + CORNERS_PER_SLICE);
        for (size_t i = begin; i < end; ++i) {
            out.edges[2 * i] = static_cast<uint32_t>(keys[i] >> 32);
            out.edges[2 * i + 1] = static_cast<uint32_t>(keys[i] & 0xffffffffu);
        }
    });
    return out;
}

StagingUvArray build_staging_uvs(const MeshState& s, const StagingGeometry& g) {
    StagingUvArray out;
    build_staging_uvs(s, g.corners, out);
    return out;
}

void build_staging_uvs(const MeshState& s, std::span<const uint32_t> corners, StagingUvArray& out) {
    if (s.mesh_uvs.empty()) {
        // Emptied, since `out` may still hold the values of an earlier state.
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
    // Corners in slices on the workers. A corner without UV carries over the one before it: each
    // slice fills what follows its first corner with a UV, and its leading corners without one take
    // the last UV of the slices before, once those are known.
    const int slices = task_count(n, CORNERS_PER_SLICE);
    std::vector<size_t> first_known(static_cast<size_t>(slices));
    // -1 marks a slice in which no corner has a UV.
    std::vector<int> last_uv(static_cast<size_t>(slices), -1);
    parallel_for(slices, [&](int task) {
        const size_t begin = static_cast<size_t>(task) * CORNERS_PER_SLICE,
                     end = std::min(n, begin + CORNERS_PER_SLICE);
        // `end` stands for "none found yet", and stays so if the slice has no UV at all.
        size_t first = end;
        int last = -1;
        StagingUvColour current{};
        for (size_t v = begin; v < end; ++v) {
            if (const int t = uv_of(corners[v]); t >= 0) {
                if (t != last) current = of(t);
                last = t;
                if (first == end) first = v;
            }
            // Corners before the first known one are left unwritten here; the last pass fills
            // them.
            if (first != end) out[v] = current;
        }
        first_known[static_cast<size_t>(task)] = first;
        last_uv[static_cast<size_t>(task)] = last;
    });
    // Runs in slice order on one thread, since each slice depends on those before it. Last UVs 5,
    // -1, 9 hand in -1, 5, 5: the empty slice passes the 5 on.
    int carried = -1;
    std::vector<int> carried_in(static_cast<size_t>(slices));
    for (size_t i = 0; i < carried_in.size(); ++i) {
        carried_in[i] = carried;
        if (last_uv[i] >= 0) carried = last_uv[i];
    }
    parallel_for(slices, [&](int task) {
        const size_t begin = static_cast<size_t>(task) * CORNERS_PER_SLICE;
        const int t = carried_in[static_cast<size_t>(task)];
        const StagingUvColour before =
            t >= 0 ? of(t) : StagingUvColour{{0, 0}, {UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY}};
        // Covers the leading corners only, or the whole slice when it had no UV, so every element
        // of the uninitialised array ends up written.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin),
                  out.begin() + static_cast<std::ptrdiff_t>(first_known[static_cast<size_t>(task)]), before);
    });
}

StagingMeshArrays build_staging_arrays(const MeshState& s) {
    const StagingGeometry g = build_staging_geometry(s);
    const StagingUvArray uvs = build_staging_uvs(s, g);
    StagingMeshArrays out;
    out.has_uvs = !s.mesh_uvs.empty();
    out.faces = g.faces;
    // Copied by range because the two vectors have different allocators and can't be assigned
    // directly.
    out.triangles.assign(g.triangles.begin(), g.triangles.end());
    out.edges = g.edges;
    out.vertices.reserve(g.vertices.size());
    for (size_t v = 0; v < g.vertices.size(); ++v) {
        const StagingPositionNormal& p = g.vertices[v];
        // `uvs` is empty when the state has no UVs, so it may be indexed only behind this test.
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

std::shared_ptr<StagingPrebuilt> prebuild_staging_arrays(const MeshState& s, bool with_edges) {
    auto built = std::make_shared<StagingPrebuilt>();
    built->mesh_revision = s.mesh_revision;
    built->geometry_revision = s.geometry_revision;
    built->geometry = build_staging_geometry(s, with_edges);
    // Takes the corner list from the geometry just built, so the two calls can't change places.
    build_staging_uvs(s, built->geometry.corners, built->uvs);
    return built;
}

}  // namespace brelvik
