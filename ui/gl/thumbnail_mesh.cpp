/*
 * Builds what a thumbnail draws: a float point list, triangles as index triples, and the x/y box
 * that frames them. OBJ input is read with one fixed set of options, fanned into triangles and
 * filtered by group; `load_thumbnail_obj` puts a mutex-guarded cache in front of that path. Mesh
 * records take another path: JSON is flattened into number and index lists, which
 * `thumbnail_mesh_from_arrays` groups in threes. `thumbnail_framing` then turns a box and a widget
 * size into the extents of the view. Filter names must be normalised before they reach the reader,
 * which `thumb_cache_key` does for cached loads.
 */
#include "ui/gl/thumbnail_mesh.h"

#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/geometry/obj_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace brelvik {
namespace {

constexpr double FRAME_MARGIN = 1.2;
constexpr double LEAST_HALF_HEIGHT = 0.0001;

ObjReadOptions thumbnail_read_options() {
    ObjReadOptions o;
    o.group_naming = ObjGroupNaming::RestOfLine;
    o.skip_short_vertices = true;
    o.read_uvs = false;
    o.read_normals = false;
    o.lenient = true;
    o.raw_point_indices = true;
    o.bare_group_lines_ignored = true;
    return o;
}

// Grows an x/y box point by point; z is not looked at. It starts inverted, with the minimum at
// +infinity and the maximum at -infinity, so the first accepted point sets all four sides.
class BoxBuilder {
public:
    // A point with a coordinate that is no finite number frames nothing.
    void add(const Vec3f& p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        min_x_ = std::min(min_x_, double(p.x));
        min_y_ = std::min(min_y_, double(p.y));
        max_x_ = std::max(max_x_, double(p.x));
        max_y_ = std::max(max_y_, double(p.y));
        any_ = true;
    }
    // Without an accepted point there is no box, which keeps the infinite starting bounds from
    // reaching a caller.
    std::optional<ThumbBox> box() const {
        if (!any_) return std::nullopt;
        return ThumbBox{min_x_, min_y_, max_x_, max_y_};
    }

private:
    // Members are initialised in the order they are declared, so `min_x_` must stay first: the
    // other three bounds take their start from it.
    double min_x_ = std::numeric_limits<double>::infinity(), min_y_ = min_x_;
    double max_x_ = -min_x_, max_y_ = -min_x_;
    bool any_ = false;
};

std::optional<ThumbBox> box_of_points(const std::vector<Vec3f>& points) {
    BoxBuilder b;
    for (const Vec3f& p : points) b.add(p);
    return b.box();
}

// Over the points that the triangles name and that exist.
std::optional<ThumbBox> box_of_triangles(const std::vector<Vec3f>& points,
                                         const std::vector<ThumbTriangle>& tris) {
    // Points that no triangle names do not widen this frame, unlike in `box_of_points`.
    BoxBuilder b;
    const size_t n = points.size();
    for (const ThumbTriangle& t : tris)
        for (const int i : t)
            if (i >= 0 && static_cast<size_t>(i) < n) b.add(points[static_cast<size_t>(i)]);
    return b.box();
}

// Python's int() of a JSON number: whole numbers as they stand, others truncated; kept within int.
int as_index(const Json& e) {
    if (e.is_number_integer()) {
        const auto v = e.get<long long>();
        return static_cast<int>(
            std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    if (e.is_number_unsigned()) return std::numeric_limits<int>::max();
    if (e.is_number_float()) {
        const double d = std::trunc(e.get<double>());
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined. The negated comparison also catches NaN, which gives the smallest int. Within
        // range, 2.9 becomes 2 and -2.9 becomes -2.
        if (!(d >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        if (!(d <= std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        return static_cast<int>(d);
    }
    // An entry that is no number still counts as 0, so the entries after it keep their positions
    // in `int_list`.
    return 0;
}

// A missing key and a value that is no array both give an empty list, so callers need no separate
// test.
std::vector<int> int_list(const Json& rec, std::string_view key) {
    std::vector<int> out;
    const Json* v = find_key(rec, key);
    if (!v || !v->is_array()) return out;
    out.reserve(v->size());
    for (const Json& e : *v) out.push_back(as_index(e));
    return out;
}

}  // namespace

ThumbObjParseCache _THUMB_OBJ_PARSE_CACHE;

namespace {

// Turns a parsed OBJ into the shared lists and their frame. A read error is printed but does not
// stop the work: whatever points and faces were read are still used.
ThumbnailMesh thumbnail_mesh_of(const ObjMesh& obj, const std::optional<std::vector<std::string>>& filter) {
    if (!obj.error.empty()) console_tagged("ProductThumbnail", "load_obj error: " + obj.error);

    // Each point is kept, in file order, because the triangles refer to points by position.
    auto verts = std::make_shared<std::vector<Vec3f>>();
    verts->reserve(obj.points.size());
    for (const Vec3& p : obj.points)
        verts->push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});

    // Group 0 holds the faces before any group line, which a filter lets through.
    std::vector<char> group_selected(obj.groups.size(), 1);
    // Only the file's group names are normalised here; the filter's names are compared as given. A
    // filter that is present but empty selects group 0 alone.
    if (filter) {
        const std::set<std::string> wanted(filter->begin(), filter->end());
        for (size_t g = 1; g < obj.groups.size(); ++g)
            group_selected[g] = wanted.count(normalised_group_name(obj.groups[g])) > 0;
    }

    // Without a filter `selected` is the same list as `all`. That is why `take` below also asks
    // for a filter: otherwise each triangle would be pushed twice into one list.
    auto all = std::make_shared<std::vector<ThumbTriangle>>();
    std::shared_ptr<std::vector<ThumbTriangle>> selected =
        filter ? std::make_shared<std::vector<ThumbTriangle>>() : all;
    // A face of n corners fans into n - 2 triangles. The max keeps a face of one corner from
    // lowering the sum.
    size_t fan_triangles = 0;
    for (size_t f = 0; f < obj.face_count(); ++f) fan_triangles += std::max(0, obj.corners_of(f) - 2);
    all->reserve(fan_triangles);
    for (size_t f = 0; f < obj.face_count(); ++f) {
        const int* c = obj.corner_points.data() + obj.face_starts[f];
        const int n = obj.corners_of(f);
        const bool take = filter && group_selected[static_cast<size_t>(obj.face_groups[f])];
        // Fans around the first corner: corners 5, 6, 7, 8 give (5, 6, 7) and (5, 7, 8). Faces of
        // fewer than three corners give nothing.
        for (int i = 1; i + 1 < n; ++i) {
            all->push_back({c[0], c[i], c[i + 1]});
            if (take) selected->push_back({c[0], c[i], c[i + 1]});
        }
    }

    ThumbnailMesh mesh;
    const bool selection_shown = !selected->empty();
    const std::vector<ThumbTriangle>& framed = selection_shown ? *selected : *all;
    if (filter && !selection_shown && !all->empty())
        console_tagged("ProductThumbnail", "Group filter yielded 0 faces \u2014 bbox from all geometry");
    // A model without triangles is framed by its points. If there are triangles but none names a
    // usable point, the frame has no value.
    mesh.bbox = framed.empty() ? box_of_points(*verts) : box_of_triangles(*verts, framed);
    mesh.tris = selection_shown ? selected : all;
    mesh.verts = std::move(verts);
    return mesh;
}

}  // namespace

ThumbnailMesh read_thumbnail_obj(const QString& path, const std::optional<std::vector<std::string>>& filter) {
    return thumbnail_mesh_of(read_obj_file(path, thumbnail_read_options()), filter);
}

ThumbnailMesh read_thumbnail_obj_text(std::string_view text,
                                      const std::optional<std::vector<std::string>>& filter) {
    return thumbnail_mesh_of(read_obj_text(text, thumbnail_read_options()), filter);
}

// Names are normalised before they enter the set, so order, repeats and spellings with the same
// normalised form lead to one key. An empty selection gives the same key as no selection.
ThumbCacheKey thumb_cache_key(const QString& path, const std::optional<GroupList>& selected_groups) {
    ThumbCacheKey key{path.toStdString(), std::nullopt};
    if (selected_groups && !selected_groups->empty()) {
        std::set<std::string> names;
        for (const std::string& g : *selected_groups) names.insert(normalised_group_name(g));
        key.second.emplace(names.begin(), names.end());
    }
    return key;
}

std::optional<ThumbnailMesh> ThumbObjParseCache::find(const ThumbCacheKey& key) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    // The copy shares the point and triangle lists through its pointers, so it is cheap and stays
    // usable after `clear`.
    return it->second;
}

void ThumbObjParseCache::insert(const ThumbCacheKey& key, const ThumbnailMesh& mesh) {
    const std::lock_guard lock(mutex_);
    entries_.try_emplace(key, mesh);
}

void ThumbObjParseCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t ThumbObjParseCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

// The lock is not held during the file read, so two threads may read the same file at once; the
// first insert stays in the cache and each caller gets its own result. The key knows the path, not
// the file's content, so a changed file is read anew only after `clear`.
ThumbnailMesh load_thumbnail_obj(const QString& path, const std::optional<GroupList>& selected_groups) {
    const ThumbCacheKey key = thumb_cache_key(path, selected_groups);
    if (std::optional<ThumbnailMesh> hit = _THUMB_OBJ_PARSE_CACHE.find(key)) return std::move(*hit);
    // The key's names are passed on, not `selected_groups`, because the reader expects them
    // normalised.
    ThumbnailMesh mesh = read_thumbnail_obj(path, key.second);
    _THUMB_OBJ_PARSE_CACHE.insert(key, mesh);
    return mesh;
}

ThumbnailMesh thumbnail_mesh_from_arrays(const std::vector<double>& points, const std::vector<int>& indices) {
    ThumbnailMesh mesh;
    if (points.empty() || indices.empty()) return mesh;
    auto verts = std::make_shared<std::vector<Vec3f>>();
    verts->reserve(points.size() / 3);
    // Numbers left over after the last full triple are dropped: 7 numbers give 2 points. The index
    // loop below does the same.
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        verts->push_back({static_cast<float>(points[i]), static_cast<float>(points[i + 1]),
                          static_cast<float>(points[i + 2])});
    auto tris = std::make_shared<std::vector<ThumbTriangle>>();
    tris->reserve(indices.size() / 3);
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        tris->push_back({indices[i], indices[i + 1], indices[i + 2]});
    mesh.bbox = box_of_points(*verts);
    mesh.verts = std::move(verts);
    mesh.tris = std::move(tris);
    return mesh;
}

std::vector<int> _triangulate_mesh_face_indices(const Json& mesh_data) {
    std::vector<int> out;
    if (!mesh_data.is_object()) return out;
    const std::vector<int> counts = int_list(mesh_data, "face_vertex_counts");
    const std::vector<int> indices = int_list(mesh_data, "face_vertex_indices");
    size_t offset = 0;
    for (const int n : counts) {
        if (offset >= indices.size()) break;
        // A face takes no more indices than are left, and a negative count takes none. With counts
        // 4 and 3 over 5 indices, the first face gets 4 and the second 1, too few for a triangle.
        const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), indices.size() - offset);
        const int* c = indices.data() + offset;
        offset += take;
        if (take < 3) continue;
        for (size_t i = 1; i + 1 < take; ++i) out.insert(out.end(), {c[0], c[i], c[i + 1]});
    }
    return out;
}

std::vector<double> flat_mesh_points(const Json& mesh_data) {
    std::vector<double> out;
    const Json* pts = mesh_data.is_object() ? find_key(mesh_data, "points") : nullptr;
    if (!pts || !pts->is_array()) return out;
    out.reserve(pts->size() * 3);
    for (const Json& p : *pts) {
        if (!p.is_array()) continue;
        // Missing or non-numeric coordinates become 0, so [1, 2] gives 1, 2, 0 and the output
        // stays in threes. An entry that is no array adds no point at all.
        for (size_t k = 0; k < 3; ++k)
            out.push_back(k < p.size() && p[k].is_number() ? p[k].get<double>() : 0.0);
    }
    return out;
}

// A box 4 wide and 2 high has the larger side 4, so `half_height` is 4 / 2 * 1.2 = 2.4; in a
// widget of 200 by 100 `half_width` is then 4.8.
ThumbFraming thumbnail_framing(const ThumbBox& box, int width, int height) {
    ThumbFraming f;
    f.center_x = (box.min_x + box.max_x) / 2;
    f.center_y = (box.min_y + box.max_y) / 2;
    f.half_height = std::max(box.max_x - box.min_x, box.max_y - box.min_y) / 2 * FRAME_MARGIN;
    // A single point, or points stacked along z, would give a view of no height; it gets a half
    // height of 1 instead.
    if (f.half_height < LEAST_HALF_HEIGHT) f.half_height = 1.0;
    // The max avoids a division by zero for a widget without height.
    f.half_width = f.half_height * (double(width) / std::max(height, 1));
    return f;
}

}  // namespace brelvik
