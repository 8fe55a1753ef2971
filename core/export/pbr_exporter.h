#pragma once
// The per-product scene export: the whole scene folder (`export_pbr_scene_v2`), its base colour
// texture, the UV bake into the model's OBJ copy, the OBJ and USD geometry files and the layered
// scene file.
#include "core/base/json_io.h"
#include "core/geometry/mesh_record.h"
#include "core/geometry/obj_reader.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brelvik {

class AIExtractor;
class ColorExtractor;
class PdfDocument;
struct PageGeometry;

// Where the time of one base texture went, for benchmarks and the engine's command line.
struct BaseTextureStats {
    int dpi = 0;
    QSize render_size;  // the rendered part of the page, in pixels
    QSize output_size;
    double render_seconds = 0, resize_seconds = 0, write_seconds = 0;
};

// The dpi of the base texture and of the scene export's mask canvas: the ROI's longer side (the
// page's when the ROI has none) brought to `res_val` within the render budgets.
int scene_render_dpi(const PageGeometry& page, const std::optional<QRectF>& roi_rect_data, int res_val,
                     std::string_view projection_type = "Planar");

// Page 1 without its die-cut layer ("BK_CUT"), cut to the ROI (a NormRect; none: the whole page),
// widened to int(width x pi) with transparent side bands for a cylindrical projection, and brought
// to `res_val` on its longer side; written as PNG at `output_path`, which is returned. The die-cut
// layer is found by list label and by group name, switched off only for the render and restored
// whatever happens. Throws on failure.
// The same texture in memory: RGB, or RGBA where the crop reaches past the page or has cylinder
// bands.
QImage render_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                           std::string_view projection_type = "Planar", BaseTextureStats* stats = nullptr);
QString export_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type = "Planar",
                            BaseTextureStats* stats = nullptr);
QString export_base_texture(const AIExtractor& extractor, const std::optional<QRectF>& roi_rect_data,
                            int res_val, const QString& output_path,
                            std::string_view projection_type = "Planar", BaseTextureStats* stats = nullptr);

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

// Progress of a long operation: a message and its percent, -1 when it has none. Made from a callable
// taking (message, percent) or one taking the message alone, which then gets every message.
class StatusCallback {
public:
    StatusCallback() = default;
    template <typename F>
    requires std::is_invocable_v<F&, const std::string&, int> StatusCallback(F f)
        : with_percent_(std::move(f)) {}
    template <typename F>
    requires(!std::is_invocable_v<F&, const std::string&, int> && std::is_invocable_v<F&, const std::string&>)
        StatusCallback(F f)
        : message_only_(std::move(f)) {}

    explicit operator bool() const { return with_percent_ || message_only_; }
    void operator()(const std::string& message, int percent) const {
        if (with_percent_)
            with_percent_(message, percent);
        else if (message_only_)
            message_only_(message);
    }

private:
    std::function<void(const std::string&, int)> with_percent_;
    std::function<void(const std::string&)> message_only_;
};

// What one product's scene export is given besides the analysers and its layers.
struct SceneExportArgs {
    std::optional<QRectF> roi_rect_data;  // NormRect; none: the whole page
    int res_val = 1024;
    MeshRecord mesh_data;
    QString output_dir;                 // holds the "PBR_" folder when no scene folder is named
    std::optional<Json> base_material;  // none: metallic 0.0, roughness 0.9, diffuse (200, 200, 200)
    StatusCallback status_callback;
    std::string projection_type = "Planar";
    std::optional<Json> projection_params;
    std::string uv_source_mode = "Original";
    QString obj_source_path;
    std::string dcc_target = "blender";
    QString scene_dir_override;
    std::string asset_name = "Brelvik";
    std::optional<std::vector<std::string>> selected_groups;
    std::vector<QRectF> multi_rois;  // box-unwrap rectangles; any switch the textures to their square
    std::optional<std::vector<std::string>> shader_layers_order;  // top row first
};

// Seconds per step of one export, in step order, for the engine's command line and benchmarks.
struct SceneExportStats {
    std::vector<std::pair<std::string, double>> stages;
    int left_out = 0;  // entries and layers left out with a warning
    int warnings = 0;  // every "[WARN]" line of the export
};

// Writes one product's scene folder and returns its path: "textures" with "base.png" and one
// "mask_" file per layer that got a mask, the mask work files in ".tmp_masks", the geometry, the
// scene file, the MaterialX document and the recipe. `layers_data` is the ExportLayer list,
// bottom first; each layer's `mask_path` is set to its final mask and `_tex_name` to its texture.
// A failing mask entry or a layer without a mask only warns; every other failure throws, and
// the files written so far stay. The last message counts the warnings. An ROI or box-unwrap
// rectangle with a number that is not finite or an edge past NORM_RECT_MIN..NORM_RECT_MAX, or a
// resolution outside 1..8192, throws std::invalid_argument before anything is written.
QString export_pbr_scene_v2(AIExtractor& extractor, ColorExtractor& color_extractor, Json& layers_data,
                            const SceneExportArgs& args, SceneExportStats* stats = nullptr);

// "12 KB" (whole kilobytes, rounded down), or "?" when the size cannot be read.
std::string _filesize(const QString& path);

}  // namespace brelvik
