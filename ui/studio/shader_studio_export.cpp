// The studio's batch export of every product and the host launch on the newest batch.
#include "ui/studio/shader_studio.h"

#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/worker.h"
#include "core/geometry/mesh_data.h"
#include "core/hosts/blender_bootstrap.h"
#include "core/hosts/dcc_paths.h"
#include "core/image/export_resolution.h"
#include "core/mask/box_unwrap.h"
#include "core/material/layer_material.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/standard_material_panel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <stdexcept>

namespace brelvik {
namespace {

// Keeps "no list" apart from "an empty list": a missing key or a value that is not an array gives
// none, while [] gives an empty vector. Entries that are not strings are dropped without an error,
// so ["a", 3, "b"] becomes a, b.
std::optional<std::vector<std::string>> text_list_or_none(const Json* list) {
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& v : *list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// No order becomes JSON null rather than an empty array, so the difference made by
// text_list_or_none survives the way back to JSON.
Json order_json(const std::optional<std::vector<std::string>>& order) {
    if (!order) return nullptr;
    Json out = Json::array();
    for (const std::string& k : *order) out.push_back(k);
    return out;
}

// A product's MeshData as a record (a session may hold it as JSON text); none without points.
std::optional<MeshRecord> stored_mesh(const Json& asset) {
    const Json* data = find_key(asset, "mesh_data");
    if (!data) return std::nullopt;
    Json rec = *data;
    // Text is parsed first, so both stored forms pass through the same checks below. Text that
    // does not parse counts as no mesh and does not stop the export.
    if (rec.is_string()) {
        try {
            rec = parse_json(rec.get<std::string>());
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
    if (!rec.is_object()) return std::nullopt;
    MeshRecord mesh = MeshRecord::from_json(rec);
    if (mesh.points.empty()) return std::nullopt;
    return mesh;
}

// The other products' materials as the export completes them: every shader group gets its record
// (an existing one takes the group itself), and a missing base layer gets one.
Json completed_materials(const Json& asset, const QString& base_path) {
    Json materials = _serialize_shader_materials(asset.value("shader_materials", Json()));
    // Groups may be stored as an array or as an object; iterating an object visits its values, so
    // both forms work here. A group without a name is skipped, because the name is the key of its
    // record.
    if (const Json* groups = find_key(asset, "shader_groups");
        groups && (groups->is_array() || groups->is_object()))
        for (const Json& group : *groups) {
            const std::string name = value_or(group, "name", "");
            if (!group.is_object() || name.empty()) continue;
            // An existing record keeps its material settings and only its group is replaced; a
            // group without a record gets a default one.
            if (materials.contains(name))
                materials[name]["group"] = group;
            else
                materials[name] = export_default_mask_layer(group);
        }
    if (!materials.contains(BASE_LAYER_KEY))
        materials[BASE_LAYER_KEY] =
            export_default_base_layer(base_path.isEmpty() ? Json(nullptr) : Json(base_path.toStdString()));
    return materials;
}

// The started program is independent of this process and keeps running after the studio closes.
// Only a failure to start is reported, as an exception carrying Qt's error text.
void start_detached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached()) throw std::runtime_error(process.errorString().toStdString());
}

}  // namespace

// Export and host launch both take their folder from here, so the launch searches where the export
// wrote. An empty result means there is no place to export to: _do_export throws on it and
// _on_send_dcc reports that there is no export.
QString ShaderStudioWidget::export_output_dir() const {
    return batch_output_dir(_project_dir, _extractor ? _extractor->file_path : QString());
}

void ShaderStudioWidget::_on_export_clicked(const QString& target) {
    if (!_extractor) {
        status_lbl->setText(QString::fromUtf8("⚠️ Chargez un fichier d'abord."));
        return;
    }
    if (_layer_data.empty()) {
        status_lbl->setText(QString::fromUtf8("⚠️ Créez des groupes dans le Mask Designer d'abord."));
        return;
    }
    // Must come before processEvents below: a second click waiting in the event queue would
    // otherwise start another export from inside this one.
    set_export_enabled(false);
    progress_bar->show();
    progress_bar->setValue(5);
    status_lbl->setText("Export in progress (" + target + QString::fromUtf8(")…"));
    QCoreApplication::processEvents();
    try {
        // False means that no worker was started and the reason is already in the status label, so
        // only the controls are restored. After true, the worker's finished or error signal
        // restores them.
        if (!_do_export(target)) _finish_export_ui(false);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        status_lbl->setText("Export error: " + message);
        console_tagged("ShaderStudio", "Export error: " + message.toStdString());
        _finish_export_ui(false);
    }
}

// Returns true once the worker is started, not when the export is complete. Returns false when
// there is no product, and throws when a folder is missing or cannot be created.
bool ShaderStudioWidget::_do_export(const QString& target) {
    const QString output_dir = export_output_dir();
    if (output_dir.isEmpty()) throw std::runtime_error("no project folder and no artwork to export beside");
    if (!QDir().mkpath(output_dir))
        throw std::runtime_error("cannot create the folder " + output_dir.toStdString());
    if (!_project_assets || !_project_assets->is_array() || _project_assets->empty()) {
        status_lbl->setText("No active project.");
        return false;
    }
    // Edits still held by the material panel go into _layer_data first; the product's record and
    // the jobs are both built from it and would otherwise miss them.
    _merge_mat_panel_into_layer_data();
    // When _layer_data belongs to another product, writing it here would overwrite the current
    // product's materials, so the stored ones are left alone.
    if (records_are_current()) {
        Json& asset = (*_project_assets)[static_cast<size_t>(_current_asset_idx)];
        asset["shader_materials"] = _serialize_shader_materials(_layer_data);
        asset["shader_layers_order"] = order_json(_layers_order);
    }

    const QString batch_dir = create_batch_folder(output_dir);
    bool is_number = false;
    // A plain number such as "2048" is used as chosen. Text that toInt rejects, such as "4K",
    // leaves is_number false and _res_val is taken instead. Either value is then normalized.
    const int chosen = res_combo->currentText().trimmed().toInt(&is_number);
    const int res_val = normalize_export_resolution(Json(is_number ? chosen : _res_val));
    std::vector<ExportJob> jobs = gather_jobs(batch_dir);

    progress_bar->show();
    progress_bar->setValue(0);
    set_export_enabled(false);
    status_lbl->setText("Export in progress...");
    const BatchContext context{_extractor, _color_extractor, _multi_rois};
    // Assigning destroys the worker of the previous export. The jobs are moved into the new one,
    // so the local vector must not be read after this line.
    _export_worker = std::make_unique<BKWorker>(_run_export_batch, std::move(jobs), batch_dir, output_dir,
                                                res_val, target.toStdString(), context, scene_exporter);
    connect(_export_worker.get(), &BKWorker::progress, this, &ShaderStudioWidget::_on_export_progress);
    // The lambda holds its own copy of batch_dir, since the signal arrives after this function has
    // returned. All three connections are made before start(), so no early signal is lost.
    connect(_export_worker.get(), &BKWorker::finished, this,
            [this, batch_dir](const QVariant& result) { _on_export_done(result, batch_dir); });
    connect(_export_worker.get(), &BKWorker::error, this, &ShaderStudioWidget::_on_export_error);
    _export_worker->start();
    return true;
}

std::vector<ExportJob> ShaderStudioWidget::gather_jobs(const QString& batch_dir) {
    const Json& assets = *_project_assets;
    // With -1 no index matches below, and every product is then exported from its stored record
    // instead of from the page's live state.
    const int own = records_are_current() ? _current_asset_idx : -1;
    std::vector<std::string> names, sanitized;
    for (size_t i = 0; i < assets.size(); ++i) {
        std::string name = value_or(assets[i], "name", "");
        if (name.empty()) name = "Asset_" + std::to_string(i);
        names.push_back(name);
        sanitized.push_back(sanitize_product_name(name));
    }
    // Worked out over the whole list at once, because different names can become equal after
    // sanitizing. The result runs parallel to names: folders[i] belongs to product i.
    const std::vector<std::string> folders = unique_product_folders(sanitized);

    std::vector<ExportJob> jobs;
    for (size_t i = 0; i < assets.size(); ++i) {
        const Json& asset = assets[i].is_object() ? assets[i] : Json::object();
        const bool is_own = static_cast<int>(i) == own;
        ExportJob job;
        job.asset_name = names[i];
        job.asset_out_dir = QDir(batch_dir).filePath(QString::fromStdString(folders[i]));
        if (!QDir().mkpath(job.asset_out_dir))
            throw std::runtime_error("cannot create the folder " + job.asset_out_dir.toStdString());

        // The current product uses the live records as they stand. The others may never have been
        // opened on this page, so their missing records are filled in, with this page's base
        // texture for a missing base layer.
        const Json materials =
            is_own ? _serialize_shader_materials(_layer_data) : completed_materials(asset, _base_path);
        job.shader_layers_order =
            is_own ? std::optional(_layers_order) : text_list_or_none(find_key(asset, "shader_layers_order"));
        job.layers_for_export = Json::array();
        // at() throws for a key without a material, so the keys must come from the same materials
        // object that is passed here. The base layer's material travels separately in
        // base_material.
        for (const std::string& key :
             _mask_layers_bottom_to_top(order_json(job.shader_layers_order), materials))
            job.layers_for_export.push_back(_layer_dict_for_export(key, materials.at(key)));
        job.base_material = base_material_record(materials.value(BASE_LAYER_KEY, Json::object()));

        if (const Json* roi = find_key(asset, "roi"))
            job.roi = norm_rect_from_json(*roi);  // a key holding no value means the whole page
        else
            job.roi = _roi;

        std::optional<MeshRecord> mesh;
        // Only the current product may take its mesh from a view; another product would receive
        // the wrong geometry. The studio's own view comes first, then the view that handed over a
        // mesh last. The cast yields null if that widget has been destroyed or holds no mesh
        // state.
        if (is_own) {
            if (!viewer->mesh_points.empty()) {
                mesh = mesh_record_of(*viewer);
            } else if (auto* staging = dynamic_cast<const MeshState*>(_staging_viewer_ref.data());
                       staging && !staging->mesh_points.empty()) {
                mesh = mesh_record_of(*staging);
            }
        }
        // Without a view's mesh the product's own MeshData serves, so its scene keeps its geometry.
        if (!mesh) mesh = stored_mesh(asset);
        job.mesh = mesh.value_or(MeshRecord{});

        const Json* params = find_key(asset, "projection_params");
        // Parameters that are not an object are replaced by an empty one, so the type lookup on
        // the next line falls back to "Planar".
        job.proj_params = params && params->is_object() ? *params : Json::object();
        job.proj_type = value_or(job.proj_params, "type", "Planar");
        // The first non-empty value wins: the product's own mode, then the mode of the view, then
        // "Original".
        std::string uv_mode = value_or(asset, "uv_source_mode", "");
        if (uv_mode.empty()) uv_mode = viewer->uv_source_mode;
        job.uv_source_mode = uv_mode.empty() ? "Original" : uv_mode;
        job.obj_path = QString::fromStdString(value_or(asset, "obj_path", ""));
        // Here a missing list and an empty one mean the same, unlike for the layer order above.
        job.selected_groups =
            text_list_or_none(find_key(asset, "selected_groups")).value_or(std::vector<std::string>{});
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void ShaderStudioWidget::_on_export_progress(const QString& message, int percent) {
    status_lbl->setText(message);
    // A negative percent marks a message without a known position: the bar keeps its last value
    // and loses its text. With 40, the bar moves to 40 and shows "40%".
    if (percent >= 0) {
        progress_bar->setValue(percent);
        progress_bar->setFormat(QString::number(percent) + "%");
    } else {
        progress_bar->setFormat(QString());
    }
}

void ShaderStudioWidget::_on_export_done(const QVariant&, const QString& batch_dir) {
    progress_bar->setValue(100);
    progress_bar->setFormat("100%");
    _finish_export_ui(true);
    status_lbl->setText("Export done -> " + batch_dir);
    if (open_folder) open_folder(batch_dir);
}

// The controls are restored before the message is written; the bar is hidden and set back to 0,
// and the status label keeps the error.
void ShaderStudioWidget::_on_export_error(const QString& message) {
    _finish_export_ui(false);
    status_lbl->setText("Export error: " + message);
}

void ShaderStudioWidget::set_export_enabled(bool enabled) { btn_export_univ->setEnabled(enabled); }

// After a success the bar stays visible at its last value; after a failure or an export that never
// started it is hidden and reset. The button is enabled again in both cases.
void ShaderStudioWidget::_finish_export_ui(bool success) {
    set_export_enabled(true);
    if (success) return;
    progress_bar->hide();
    progress_bar->setValue(0);
}

// Checks each requirement in turn and stops at the first one missing, with its own message: the
// path file, the host program, the output folder, then a batch inside it.
void ShaderStudioWidget::_on_send_dcc(const QString& target) {
    const QString paths_file = dcc_paths_file();
    if (!QFileInfo(paths_file).isFile()) {
        status_lbl->setText(QString::fromUtf8("❌ Error: config/dcc_paths.json missing!"));
        return;
    }
    Json paths = default_dcc_paths();
    load_dcc_paths(paths, paths_file);  // a file that cannot be read leaves every path empty
    const QString exe = dcc_path(paths, target.toStdString());
    if (exe.isEmpty() || !QFileInfo::exists(exe)) {
        status_lbl->setText(QString::fromUtf8("❌ Path for ") + target + " not found in config.");
        return;
    }
    const QString output_dir = export_output_dir();
    if (output_dir.isEmpty() || !QFileInfo(output_dir).isDir()) {
        status_lbl->setText(QString::fromUtf8("❌ No Export found! Export first."));
        return;
    }
    const QString newest = newest_batch_folder(output_dir);
    if (newest.isEmpty()) {
        status_lbl->setText(QString::fromUtf8("❌ No Universal Export found!"));
        return;
    }
    const QString manifest = QDir::cleanPath(QDir(newest).filePath(BATCH_MANIFEST_NAME));
    status_lbl->setText(QString::fromUtf8("🚀 Launching ") + target + "...");
    try {
        // Only this target receives the batch directly, through a startup script written for the
        // newest folder and its manifest. Other hosts are started without being told about the
        // batch.
        if (target == "blender") {
            start_detached(exe, {"--python", write_blender_bootstrap(newest, manifest)});
        } else {
#ifdef Q_OS_WIN
            // The batch folder is opened next to the host. Explorer expects backslashes, while Qt
            // paths use forward slashes, hence the conversion.
            start_detached("explorer", {QDir::toNativeSeparators(newest)});
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(exe)))
                throw std::runtime_error("cannot open " + exe.toStdString());
#else
            start_detached(exe, {});
#endif
        }
    } catch (const std::exception& e) {
        // Replaces the launching message, which would otherwise remain although nothing was
        // started.
        status_lbl->setText(QString::fromUtf8("❌ Launch Error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace brelvik
