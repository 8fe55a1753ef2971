#pragma once
// What the product thumbnail shows, without GL: its own reading of an OBJ file (group filter, fan
// triangles, the frame of what is shown), the per-process cache of those reads, the fan
// triangulation of a product's cached mesh, and the framing of the orthographic front view.
#include "core/base/json_fwd.h"
#include "core/geometry/mesh_state.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelvik {

using ThumbTriangle = std::array<int, 3>;  // point indices, 0-based; any may name no point

// (min x, min y, max x, max y) of the framed geometry.
struct ThumbBox {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool operator==(const ThumbBox&) const = default;
};

// One read or hand-over. The lists are shared, never changed once made: the cache, the views and a
// repaint all hold the same ones.
struct ThumbnailMesh {
    std::shared_ptr<const std::vector<Vec3f>> verts = std::make_shared<const std::vector<Vec3f>>();
    std::shared_ptr<const std::vector<ThumbTriangle>> tris =
        std::make_shared<const std::vector<ThumbTriangle>>();
    std::optional<ThumbBox> bbox;
};

// Reads `path` by the thumbnail's rules: "v" lines of at least four tokens, faces fanned into
// triangles, the group filter (normalised names; no value: none) applied to the faces after "g" and
// "o" lines whose whole rest of the line names a selected group, faces before the first group line
// selected. A filter that selects nothing shows and frames the whole model. A failure prints
// "[ProductThumbnail] load_obj error: ..." and keeps what was read.
ThumbnailMesh read_thumbnail_obj(const QString& path, const std::optional<std::vector<std::string>>& filter);
// The same rules over a file's text.
ThumbnailMesh read_thumbnail_obj_text(std::string_view text,
                                      const std::optional<std::vector<std::string>>& filter);

// The key of a read: the path and the sorted set of normalised group names, no value for no filter
// (an empty selection is none).
using ThumbCacheKey = std::pair<std::string, std::optional<std::vector<std::string>>>;
ThumbCacheKey thumb_cache_key(const QString& path, const std::optional<GroupList>& selected_groups);

// The thumbnail's reads of this process. An entry stays as first stored (failed reads too) until the
// whole cache is emptied by the workspace reset.
class ThumbObjParseCache {
public:
    std::optional<ThumbnailMesh> find(const ThumbCacheKey& key) const;
    // Keeps an entry already stored under the key.
    void insert(const ThumbCacheKey& key, const ThumbnailMesh& mesh);
    void clear();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<ThumbCacheKey, ThumbnailMesh> entries_;
};

extern ThumbObjParseCache _THUMB_OBJ_PARSE_CACHE;

// Through the cache: the stored read of (path, groups), else a new read that is stored.
ThumbnailMesh load_thumbnail_obj(const QString& path, const std::optional<GroupList>& selected_groups);

// A mesh given as consecutive x, y, z numbers and consecutive index triples, framed by the x and y
// range of all its points. Empty (no frame) when either list is.
ThumbnailMesh thumbnail_mesh_from_arrays(const std::vector<double>& points, const std::vector<int>& indices);

// The fan triangulation of a MeshData record's faces (`face_vertex_counts` over
// `face_vertex_indices`) as a flat index list; faces of fewer than 3 corners are skipped, their
// indices consumed.
std::vector<int> _triangulate_mesh_face_indices(const Json& mesh_data);
// A MeshData record's `points` as consecutive x, y, z numbers, as the thumbnail takes them.
std::vector<double> flat_mesh_points(const Json& mesh_data);

// The orthographic front view of a frame in a widget of the given size: centred on the frame,
// 1.2 times its larger side high (2 when that is below 0.0001), as wide as the widget's aspect.
struct ThumbFraming {
    double center_x = 0, center_y = 0, half_width = 1, half_height = 1;
};
ThumbFraming thumbnail_framing(const ThumbBox& box, int width, int height);

}  // namespace brelvik
