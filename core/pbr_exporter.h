#pragma once
// The per-product scene export: its base colour texture, the UV bake into the model's OBJ copy, the
// OBJ and USD geometry files and the layered scene file.
#include "core/json_io.h"
#include "core/mesh_record.h"
#include "core/obj_reader.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik {

class AIExtractor;
class PdfDocument;

// Where the time of one base texture went, for benchmarks and the engine's command line.
struct BaseTextureStats {
    int dpi = 0;
    QSize render_size;  // the rendered part of the page, in pixels
    QSize output_size;
    double render_seconds = 0, resize_seconds = 0, write_seconds = 0;
};

// Page 1 without its die-cut layer ("BK_CUT"), cut to the ROI (a NormRect; none: the whole page),
// widened to int(width x pi) with transparent side bands for a cylindrical projection, and brought
// to `res_val` on its longer side; written as PNG at `output_path`, which is returned. The die-cut
// layer is found by list label and by group name, switched off only for the render and restored
// whatever happens. Throws on failure.
QString export_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type = "Planar",
                            BaseTextureStats* stats = nullptr);
QString export_base_texture(const AIExtractor& extractor, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type = "Planar",
                            BaseTextureStats* stats = nullptr);

// The export's progress log: one message at a time, without a percentage.
using ExportLog = std::function<void(const std::string&)>;

// Rewrites `in_obj` into `out_obj` with one new texture coordinate per corner of every selected face,
// projected by `proj_params`; the faces of other groups and their group lines are left out. An
// empty selection takes every group. Returns false and writes nothing when the file is missing, has
// no vertices, or the projection type has no formula (the caller then copies the model, keeping its
// own UVs). Malformed content and write failures throw.
bool _patch_obj_uvs(const QString& in_obj, const QString& out_obj, const Json& proj_params,
                    const std::vector<std::string>& selected_groups = {},
                    GroupSelection::Match match = GroupSelection::Match::Exact);

// Every face of every group. No value for a missing path, a file without faces or a malformed
// file (which also prints the reason).
std::optional<MeshRecord> _parse_full_obj_for_usd(const QString& obj_path);

// An OBJ holding the record's points, UVs and faces as one group "Brelvik_Mesh". When the record
// has too little to write, or its UVs fit none of its corners, or the write fails, the model file
// (when given and present) is copied to `path` instead and the result is false.
bool _write_projected_obj(const QString& path, const MeshRecord& mesh, const QString& original_obj_path = {});

// The model copied line by line with only the faces of the selected groups (normalised names).
void _write_filtered_obj(const QString& model, const QString& target,
                         const std::vector<std::string>& selected_groups);

// The model's groups that are not selected (normalised names), leaving out groups named "default".
std::vector<std::string> _extra_groups(const QString& model, const std::vector<std::string>& selected_groups);
// Every point, UV, normal and material line of the model, with the faces and group lines of the
// extra groups only.
void _write_extras_obj(const QString& model, const QString& target,
                       const std::vector<std::string>& extra_groups);

// An OBJ file as a USD layer with one root Mesh prim. False when the OBJ gives no points or the
// write fails (which prints the reason).
bool _write_geo_usda(const QString& obj_path, const QString& usda_path,
                     const std::string& prim_name = "mesh_0");

// "scene.usda": the mesh bound to a base material that reads the base texture, layered over the
// MaterialX document for the hosts that read it. `layers` and `projection_type` are accepted and not
// written. Returns `usd_path`; a write failure throws.
QString build_usd_scene_layered(const QString& usd_path, const MeshRecord& mesh, const Json& base_material,
                                const Json& layers = Json::array(),
                                const std::string& tex_dir_rel = "./textures",
                                const std::string& projection_type = "Planar",
                                const std::string& dcc_target = "blender",
                                const Json& uv_correction = nullptr);

// What the geometry step needs from an export job.
struct SceneGeometryJob {
    QString obj_path;  // the product's model file, or empty
    std::string projection_type = "Planar";
    std::string uv_source_mode = "Original";
    std::optional<Json> projection_params;
    std::vector<std::string> selected_groups;
    MeshRecord mesh;  // the job's mesh record
};

struct SceneGeometry {
    std::vector<std::string> extra_groups;  // for the recipe
    MeshRecord scene_mesh;                  // for "scene.usda"
};

// Writes "source.obj", "extras.obj", "source_geo.usda" and "extras_geo.usda" into `scene_dir`.
// Failures of the copies and of "extras.obj" throw.
SceneGeometry write_scene_geometry(const SceneGeometryJob& job, const QString& scene_dir,
                                   const ExportLog& log = {});

}  // namespace brelvik
