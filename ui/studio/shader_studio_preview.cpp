// What feeds the studio's material preview: the ten preview maps composed from the layer stack,
// the mesh handed over from a 3D view or from a product's stored mesh record, and the handlers of
// the environment-map bar.
#include "ui/studio/shader_studio.h"

#include "core/base/console.h"
#include "core/base/model_path.h"
#include "core/base/user_paths.h"
#include "core/geometry/mesh_data.h"
#include "core/geometry/mesh_record.h"
#include "core/material/layer_material.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/layer_record_flags.h"
#include "ui/widgets/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <limits>

namespace brelvik {
namespace {

const std::string BASE = BASE_LAYER_KEY;
const char* const MAPS_FOLDER = "Brelvik_ShaderStudio";

// An empty path and a folder both fail, so callers can pass whatever a record holds.
bool is_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString text_of(const Json& rec, std::string_view key) {
    return QString::fromStdString(value_or(rec, key, ""));
}

}  // namespace

// ---- preview maps --------------------------------------------------------------------------------

void ShaderStudioWidget::_refresh_preview(int size) {
    // The viewer is touched only after composing and writing have succeeded. An exception from
    // either leaves the textures already on show in place and turns into a status message and a
    // console line.
    try {
        PreviewMapInput input;
        input.size = size;
        if (const Json* base = find_key(_layer_data, BASE); base && base->is_object()) input.base = *base;
        const QString base_mask = text_of(input.base, "mask_path");
        // The record's own mask comes first, usually the ROI texture the mask walk rendered;
        // _base_path stands in when that file does not exist.
        const bool base_mask_file = is_file(base_mask);
        if (base_mask_file)
            input.label_path = base_mask;
        else if (is_file(_base_path))
            input.label_path = _base_path;
        // The context key stamped by the mask walk. It travels with the path so that a primed
        // image can be told from one rendered for another ROI under the same name.
        input.label_fingerprint = value_or(input.base, "_masks_roi_key", "");
        // The label covers the base in proportion to its own brightness: black artwork shows the
        // base colour.
        if (record_flag(input.base, "use_label_artwork", true) && base_mask_file)
            input.base_luminance_path = base_mask;

        // The order lists the top row first, while the composition takes the layers from the
        // bottom up. Rows C, B, A over the base are therefore passed as A, B, C.
        for (auto it = _layers_order.rbegin(); it != _layers_order.rend(); ++it) {
            if (*it == BASE) continue;
            const Json* rec = find_key(_layer_data, *it);
            if (!rec || !rec->is_object() || !layer_enabled(*rec)) continue;
            const QString mask = text_of(*rec, "mask_path");
            // Without a mask file there is no telling where the layer goes, so it is left out
            // until the walk has rendered one.
            if (!is_file(mask)) continue;
            input.layers.push_back({*rec, mask, value_or(*rec, "_masks_roi_key", "")});
        }
        input.flip = chk_flip_x->isChecked();

        PreviewMapTimings timings;
        const PreviewMaps maps = compose_preview_maps(input, *preview_images_, &timings);
        const auto paths =
            write_preview_maps(maps, private_temp_dir(MAPS_FOLDER), size, preview_images_.get(), &timings);
        last_preview_timings = timings;
        // The array of paths is indexed by the value of the PreviewMap enumerator.
        const auto path = [&paths](PreviewMap m) { return paths[static_cast<size_t>(m)]; };
        // Remembered for show_albedo_fallback, which puts this map back on the model after a mesh
        // change.
        _preview_temp = path(PreviewMap::Albedo);

        viewer->update_texture(path(PreviewMap::Albedo));
        viewer->set_metallic_texture(path(PreviewMap::Metallic));
        viewer->set_roughness_texture(path(PreviewMap::Roughness));
        PbrTexturePaths more;
        more.coat_rough_path = path(PreviewMap::CoatRoughness);
        more.sheen_path = path(PreviewMap::Sheen);
        more.sheen_rough_path = path(PreviewMap::SheenRoughness);
        more.thin_film_path = path(PreviewMap::ThinFilm);
        viewer->set_pbr_textures(path(PreviewMap::Reflection), path(PreviewMap::Coating),
                                 path(PreviewMap::Emission), more);
    } catch (const std::exception& e) {
        status_lbl->setText(QString::fromUtf8("⚠️ Preview error: ") + QString::fromStdString(e.what()));
        console_tagged("ShaderStudio", std::string("Preview error: ") + e.what());
    }
}

// ---- mesh hand-off -------------------------------------------------------------------------------

void ShaderStudioWidget::set_obj_path(const QString& path, const std::optional<std::vector<std::string>>&) {
    // Only remembered here. set_mesh_from_viewer writes it into the mesh record in preference to
    // the product's own obj_path. The second argument is ignored.
    _obj_path = path;
}

// Copies the geometry of another view into the studio's viewer, stores it as the product's mesh
// record, and then updates the display. The record is what apply_mesh_cache can later restore
// without that view.
void ShaderStudioWidget::set_mesh_from_viewer(QWidget* view, std::optional<int> asset_index, int) {
    if (!view) return;
    _staging_viewer_ref = view;
    // A cast across the class hierarchy: it succeeds for a widget that also derives from
    // MeshState. For others only the reference above is kept and the studio's mesh stays as it
    // was.
    const auto* source = dynamic_cast<const MeshState*>(view);
    if (!source) return;
    ShaderStudioViewerWidget& v = *viewer;
    // The studio's own view after its own OBJ load already holds the mesh.
    if (source != static_cast<const MeshState*>(&v)) {
        // Copied only when there is one, so the studio keeps its own stage if the source was not
        // loaded from USD.
        if (source->usd_stage) v.usd_stage = source->usd_stage;
        v.mesh_points = source->mesh_points;
        v.mesh_indices = source->mesh_indices;
        v.mesh_counts = source->mesh_counts;
        v.mesh_uvs = source->mesh_uvs;
        v.mesh_uv_indices = source->mesh_uv_indices;
        v.original_uvs = source->original_uvs;
        v.original_uv_indices = source->original_uv_indices;
        v.mesh_bounds = source->mesh_bounds;
        v.model_center = source->model_center;
        // Anything but an object becomes an empty object, so later readers can look up keys
        // without testing the type.
        v.last_projection_params =
            source->last_projection_params.is_object() ? source->last_projection_params : Json::object();
    }
    // Unwrapped coordinates take precedence over the ones copied above. This also applies when the
    // source is the studio's own view, for which the copy was skipped.
    if (source->_unwrap_uvs && !source->_unwrap_uvs->empty()) {
        v.mesh_uvs = *source->_unwrap_uvs;
        // The old indices belong to the coordinates just replaced, so they may not stay: without
        // new ones the field is emptied, and an empty list counts as none.
        v.mesh_uv_indices = source->_unwrap_uv_indices && !source->_unwrap_uv_indices->empty()
                                ? source->_unwrap_uv_indices
                                : std::nullopt;
        console_tagged("ShaderStudio",
                       "Using " + std::to_string(v.mesh_uvs.size()) + " Unwrap UVs from staging viewer");
    }
    v.uv_source_mode = "Original";
    v.mesh_changed();

    if (_project_assets && _project_assets->is_array()) {
        const int index = asset_index.value_or(_current_asset_idx);
        // An index outside the list only skips the caching; the mesh is still shown below.
        if (index >= 0 && index < static_cast<int>(_project_assets->size())) {
            Json& asset = (*_project_assets)[static_cast<size_t>(index)];
            if (asset.is_object()) {
                // This path goes into the record, and apply_mesh_cache compares it with the model
                // it expects before it uses the mesh.
                const std::string obj =
                    !_obj_path.isEmpty() ? _obj_path.toStdString() : value_or(asset, "obj_path", "");
                // Built from the studio's viewer, not from the source, so the record holds the
                // unwrapped coordinates when those were chosen.
                asset["mesh_data"] = mesh_data_record(v, obj);
                console_tagged("ShaderStudio", "Mesh cached in project_assets[" + std::to_string(index) +
                                                   "]: " + std::to_string(v.mesh_points.size()) + " pts | " +
                                                   std::to_string(v.mesh_uvs.size()) + " uvs");
            }
        }
    }

    // The file's own normals belong to the file, not to the mesh handed over.
    v._vertex_normals_from_obj.reset();
    // Set before on_mesh_updated, so the update runs with the checkbox's current setting and
    // without the old file normals.
    v._smooth_normals = chk_smooth_normals->isChecked();
    v.on_mesh_updated();
    // Without bounds there is nothing to frame, and the camera stays where it is.
    if (v.mesh_bounds) v.frame_scene();
    v.update();
    show_albedo_fallback();
}

// Restores a mesh from a product's stored record. All checks come before the first write to the
// viewer, so a return of false means that the mesh on show is unchanged and the caller can load
// the model another way.
bool ShaderStudioWidget::apply_mesh_cache(const Json& mesh_data,
                                          const std::optional<QString>& expected_obj_path) {
    if (!mesh_data.is_object()) return false;
    const Json* points = find_key(mesh_data, "points");
    if (!points || !points->is_array() || points->empty()) return false;
    // With an expected path the record must prove that it belongs to that model, so one without a
    // path of its own is refused. Without an expected path any record with points is accepted.
    if (expected_obj_path && !expected_obj_path->isEmpty()) {
        const Json* obj = find_key(mesh_data, "obj_path");
        if (!obj || !obj->is_string() || obj->get<std::string>().empty()) return false;
        if (!same_model_path(obj->get<std::string>(), expected_obj_path->toStdString())) return false;
    }
    const MeshRecord m = MeshRecord::from_json(mesh_data);
    if (m.points.empty()) return false;  // points that are not coordinates

    ShaderStudioViewerWidget& v = *viewer;
    // A stage left from an earlier mesh would not match the points set below.
    v.usd_stage.reset();
    // The record holds doubles and the viewer floats, so each coordinate is narrowed one by one.
    v.mesh_points.resize(m.points.size());
    for (size_t i = 0; i < m.points.size(); ++i)
        v.mesh_points[i] = {static_cast<float>(m.points[i].x), static_cast<float>(m.points[i].y),
                            static_cast<float>(m.points[i].z)};
    v.mesh_counts = m.face_vertex_counts;
    v.mesh_indices = m.face_vertex_indices;
    v.mesh_uvs.resize(m.uvs.size());
    for (size_t i = 0; i < m.uvs.size(); ++i)
        v.mesh_uvs[i] = {static_cast<float>(m.uvs[i].u), static_cast<float>(m.uvs[i].v)};
    // An empty index list is stored as none, as in set_mesh_from_viewer.
    v.mesh_uv_indices = m.uv_indices && !m.uv_indices->empty() ? m.uv_indices : std::nullopt;
    v.uv_source_mode = "Original";
    if (const Json* proj = find_key(mesh_data, "projection_params"); proj && proj->is_object())
        v.last_projection_params = *proj;

    // Over the points the faces name (indices outside the points ignored); without faces over all.
    const auto bounds_over = [&v](auto&& visit) {
        Bounds3 b;
        // Starting at plus infinity for the minimum and minus infinity for the maximum lets the
        // first point set both.
        b.min = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
        b.max = {-b.min.x, -b.min.y, -b.min.z};
        bool any = false;
        visit([&](const Vec3f& p) {
            any = true;
            b.min = {std::min(b.min.x, double(p.x)), std::min(b.min.y, double(p.y)),
                     std::min(b.min.z, double(p.z))};
            b.max = {std::max(b.max.x, double(p.x)), std::max(b.max.y, double(p.y)),
                     std::max(b.max.z, double(p.z))};
        });
        // With no point fed in, the box still holds the infinities, which must not reach the
        // camera framing.
        if (any) v.mesh_bounds = b;
    };
    const int count = static_cast<int>(v.mesh_points.size());
    // A stray point that no face uses would otherwise enlarge the box and make the model look
    // small in the view.
    if (!v.mesh_indices.empty())
        bounds_over([&](auto&& add) {
            for (int i : v.mesh_indices)
                if (i >= 0 && i < count) add(v.mesh_points[static_cast<size_t>(i)]);
        });
    else
        bounds_over([&](auto&& add) {
            for (const Vec3f& p : v.mesh_points) add(p);
        });
    // Called once points, faces, coordinates and bounds are all in place, since it announces the
    // mesh as a whole.
    v.mesh_changed();

    v.on_mesh_updated();
    if (v.mesh_bounds) v.frame_scene();
    v.update();
    show_albedo_fallback();
    return true;
}

// Tries the last composed albedo map, then the base record's mask, then the base file, and shows
// the first that exists. The files are tested each time because they may have left the temporary
// folder. If none is there, the viewer keeps its texture.
void ShaderStudioWidget::show_albedo_fallback() {
    if (is_file(_preview_temp)) {
        viewer->update_texture(_preview_temp);
        return;
    }
    if (const Json* base = find_key(_layer_data, BASE); base && base->is_object())
        if (const QString mask = text_of(*base, "mask_path"); is_file(mask)) {
            viewer->update_texture(mask);
            return;
        }
    if (is_file(_base_path)) viewer->update_texture(_base_path);
}

// ---- environment bar -----------------------------------------------------------------------------

void ShaderStudioWidget::_on_preset_hdri(const QString& file_name) {
    // The buttons are stored by file name, so exactly the one for this file is checked and the
    // others are cleared.
    for (auto& [name, button] : _hdri_btns) button->setChecked(name == file_name);
    const QString path = QDir(hdri_dir).filePath(file_name);
    if (!QFileInfo::exists(path)) {
        status_lbl->setText("HDRI File missing: " + file_name + ". Please download assets.");
        return;
    }
    const ViewerResult r = viewer->load_hdri(path);
    if (r.ok) {
        status_lbl->setText("Loaded HDRI: " + file_name);
        _on_hdri_changed();  // the view shows what the sliders read from the first map on
    } else {
        status_lbl->setText("HDRI Error: " + r.error.value_or("Load failed"));
    }
}

// Unlike the presets, the file comes from a dialog and may lie anywhere; cancelling returns an
// empty path and changes nothing.
void ShaderStudioWidget::_on_load_hdri() {
    const QString path = choose_open_file(this, "Charger HDRI", QString(),
                                          "HDRI Files (*.hdr *.exr *.png *.jpg);;All Files (*)");
    if (path.isEmpty()) return;
    const ViewerResult r = viewer->load_hdri(path);
    if (r.ok) {
        status_lbl->setText("Loaded Custom: " + QFileInfo(path).fileName());
        // As with the presets, the slider values are sent again so that the new map appears with
        // the intensity and rotation the bar shows.
        _on_hdri_changed();
    } else {
        const QString error = r.error.value_or("Load failed");
        status_lbl->setText("Error: " + error);
        console_tagged("ShaderStudio", "HDRI load failed: " + error.toStdString());
    }
}

void ShaderStudioWidget::_on_hdri_changed() {
    // The intensity slider counts in hundredths, the rotation slider in degrees: 150 gives 1.5,
    // and 90 gives 0.25 of a full turn.
    viewer->set_hdri_params(_sl_hdri_int->value() / 100.0, _sl_hdri_rot->value() / 360.0);
}

void ShaderStudioWidget::_on_smooth_normals_toggled(bool checked) { viewer->set_smooth_normals(checked); }

}  // namespace brelvik
