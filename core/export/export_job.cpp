/*
 * Turns a JSON job record into the arguments of one scene export, checking types on the way.
 * `read_export_job` takes the fields one after another through small readers that share one rule:
 * a missing or null key gives a default or no value, and a value of the wrong type throws
 * `ExportJobError`. File paths are resolved against the job's folder, so the result does not
 * depend on the working directory. The output folders and the status callback are not read from
 * the job and are left for the caller to set.
 */
#include "core/export/export_job.h"

#include "core/base/json_io.h"
#include "core/geometry/mesh_record.h"
#include "core/image/export_resolution.h"
#include "core/mask/box_unwrap.h"

namespace brelvik {
namespace {

[[noreturn]] void bad_job(const std::string& why) { throw ExportJobError("bad job: " + why); }

// An empty path stays empty, because resolving it would yield the base folder itself and look like
// a real file path. With base "/jobs/a", "../art/x.pdf" becomes "/jobs/art/x.pdf".
QString job_path(const QDir& base, const std::string& path) {
    return path.empty() ? QString() : QDir::cleanPath(base.absoluteFilePath(QString::fromStdString(path)));
}

// An empty string in the job is kept and does not bring in the fallback.
std::string text_field(const Json& job, const char* key, const char* fallback) {
    const Json* v = find_key(job, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) bad_job(std::string("`") + key + "` is not text");
    return v->get<std::string>();
}

// No value and an empty list are different results: a missing or null key gives the first, "[]"
// the second.
std::optional<std::vector<std::string>> text_list(const Json& job, const char* key) {
    const Json* v = find_key(job, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) bad_job(std::string("`") + key + "` is not a list");
    std::vector<std::string> out;
    for (const Json& e : *v) {
        if (!e.is_string()) bad_job(std::string("`") + key + "` holds something other than text");
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<Json> record_field(const Json& job, const char* key) {
    const Json* v = find_key(job, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_object()) bad_job(std::string("`") + key + "` is not a record");
    return *v;
}

// Layer records with their painted-mask and mask paths made absolute.
Json job_layers(const Json& job, const QDir& base) {
    const Json* v = find_key(job, "layers_for_export");
    if (!v || v->is_null()) return Json::array();
    if (!v->is_array()) bad_job("`layers_for_export` is not a list");
    // The paths are rewritten in a copy, since the job record is read-only here.
    Json layers = *v;
    for (Json& layer : layers) {
        if (!layer.is_object()) bad_job("`layers_for_export` holds something other than records");
        if (const Json* m = find_key(layer, "mask_path");
            m && m->is_string() && !m->get<std::string>().empty())
            layer["mask_path"] = job_path(base, m->get<std::string>()).toStdString();
        // Testing for the key first keeps the lookup from adding an empty "group" to a layer that
        // has none. Layers without a usable group pass through unchanged.
        Json* group = layer.contains("group") ? &layer["group"] : nullptr;
        if (!group || !group->is_object() || !group->contains("layers") || !(*group)["layers"].is_array())
            continue;
        for (Json& entry : (*group)["layers"])
            if (entry.is_object() && entry.contains("raster_path") && entry["raster_path"].is_string())
                entry["raster_path"] = job_path(base, entry["raster_path"].get<std::string>()).toStdString();
    }
    return layers;
}

}  // namespace

ExportJobFile read_export_job(const Json& job, const QDir& base) {
    if (!job.is_object()) bad_job("the file holds no record");
    ExportJobFile out;
    SceneExportArgs& a = out.args;
    const std::string pdf = text_field(job, "pdf_path", "");
    if (pdf.empty()) bad_job("`pdf_path` names no artwork");
    out.pdf_path = job_path(base, pdf);
    out.layers = job_layers(job, base);
    // The rectangle and mesh readers report problems as `JsonError`; these are turned into
    // `ExportJobError`, so that callers see one error type for bad content.
    try {
        if (const Json* roi = find_key(job, "roi"); roi && !roi->is_null())
            a.roi_rect_data = read_norm_rect(*roi, "roi");
        if (const Json* rects = find_key(job, "multi_rois"); rects && !rects->is_null())
            a.multi_rois = read_norm_rects(*rects, "multi_rois");
        if (const Json* mesh = find_key(job, "mesh"); mesh && !mesh->is_null()) {
            if (!mesh->is_object()) bad_job("`mesh` is not a record");
            a.mesh_data = MeshRecord::from_json(*mesh);
        }
    } catch (const JsonError& e) {
        bad_job(e.what());
    }
    // A missing resolution goes in as a null value, leaving the choice of a default to the
    // normaliser.
    const Json* res = find_key(job, "res_val");
    a.res_val = normalize_export_resolution(res ? *res : Json());
    a.base_material = record_field(job, "base_material");
    a.projection_type = text_field(job, "proj_type", "Planar");
    a.projection_params = record_field(job, "proj_params");
    a.uv_source_mode = text_field(job, "uv_source_mode", "Original");
    a.obj_source_path = job_path(base, text_field(job, "obj_path", ""));
    a.asset_name = text_field(job, "asset_name", "Brelvik");
    a.selected_groups = text_list(job, "selected_groups");
    a.shader_layers_order = text_list(job, "shader_layers_order");
    // Fixed for every job; the record has no say in it.
    a.dcc_target = "Universal";
    return out;
}

}  // namespace brelvik
