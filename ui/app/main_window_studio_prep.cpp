// Preparing Shader studio for the active product: the window pushes into the studio the product's
// model and mesh, the document context of its preview masks, the base label texture and its shader
// groups. Three preparations combine them: the deferred one after the tab is shown (skipped when
// nothing changed since), the full one of a session restore, and the light one of the fast switch.
// Every step that pumps events is followed by looking the product up again by its identity token.
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/digest.h"
#include "core/base/json_io.h"
#include "core/base/model_path.h"
#include "core/base/product_key.h"
#include "core/base/project_context.h"
#include "core/base/user_paths.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/mesh_state.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/shader_group.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/app/shader_studio_calls.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace brelvik {
namespace {

// Accepts the null that a lookup gives for an absent key; a value that is not a string also
// becomes an empty text.
QString text_of(const Json* v) {
    if (!v || !v->is_string()) return {};
    return QString::fromStdString(v->get<std::string>());
}

// For messages only: a missing or null name reads "?", and one that is not a string is shown as
// its JSON text, so the number 12 gives "12".
QString product_name(const Json& asset) {
    const Json* name = find_key(asset, "name");
    if (!name || name->is_null()) return "?";
    return name->is_string() ? QString::fromStdString(name->get<std::string>())
                             : QString::fromStdString(name->dump());
}

// The hash and set_groups both take the groups from here, so they see the same normalized form. A
// product without groups counts as having an empty array.
Json normalized_groups_of(const Json& asset) {
    const Json* groups = find_key(asset, "shader_groups");
    return normalize_shader_groups(groups ? *groups : Json::array());
}

// Signals are blocked so that the combo's own handlers do not start a second product switch in the
// middle of a preparation. An index out of range, -1 included, leaves the selection as it is.
void set_combo_index_silently(QComboBox* combo, int index) {
    if (!combo || combo->currentIndex() == index || index < 0 || index >= combo->count()) return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

// What a painted-mask file holds, as the hash sees it: empty for a file that paints nothing (fully
// transparent), else the digest of its bytes; no value when it cannot be read. The same layer stored
// again gives the same bytes, so a picture is decoded only the first time its digest is seen.
std::optional<std::string> painted_mask_content(const QString& path) {
    // Kept for the whole run and keyed by content, so the same picture under a new file name is
    // found without decoding it again.
    static std::map<std::string, bool> paints_by_digest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const std::string digest = md5_hex(bytes).toStdString();
    auto it = paints_by_digest.find(digest);
    if (it == paints_by_digest.end()) {
        QImage image;
        // A failed decode is not remembered, so the same bytes are tried again at the next call.
        if (!image.loadFromData(bytes, "PNG")) return std::nullopt;
        const QImage alpha =
            image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_Alpha8) : QImage();
        // A picture without an alpha channel has no transparent pixel, so it counts as painting
        // and the scan below is skipped.
        bool paints = alpha.isNull();
        for (int y = 0; !paints && y < alpha.height(); ++y) {
            // Rows are read one by one because QImage pads them to a multiple of four bytes: an
            // Alpha8 row 10 pixels wide takes 12 bytes, and the last two are not pixels. The scan
            // stops at the first row with a pixel that is not fully transparent.
            const uchar* row = alpha.constScanLine(y);
            paints = std::any_of(row, row + alpha.width(), [](uchar a) { return a != 0; });
        }
        // Keeps the map from growing without end. It is emptied before the insertion, not after,
        // because the iterator set on the next line is still read by the return.
        if (paints_by_digest.size() > 4096) paints_by_digest.clear();
        it = paints_by_digest.emplace(digest, paints).first;
    }
    return it->second ? digest : std::string();
}

// The studio's view already holds what the staging view shows (as set_mesh_from_viewer would copy
// it): a second copy of the same mesh would only cost time.
bool studio_holds_mesh_of(const MeshState& studio, const MeshState& staging) {
    // Comparing the sizes first settles most differences without walking the arrays. An empty
    // studio mesh never counts as a match, so it always leads to a load.
    if (studio.mesh_points.empty() || studio.mesh_points.size() != staging.mesh_points.size()) return false;
    // A non-empty unwrap of the staging view takes the place of the mesh's own coordinates, so the
    // studio's coordinates must be compared with whichever set is in force.
    const bool unwrap = staging._unwrap_uvs && !staging._unwrap_uvs->empty();
    const std::vector<Vec2f>& uvs = unwrap ? *staging._unwrap_uvs : staging.mesh_uvs;
    return studio.mesh_points == staging.mesh_points && studio.mesh_indices == staging.mesh_indices &&
           studio.mesh_counts == staging.mesh_counts && studio.mesh_uvs == uvs;
}

// The groups as the hash sees them: a painted mask by what it paints. Every store of a painted mask
// (also at each tab change, whether or not anything was painted) writes a new file under a new name,
// so its name and id alone would make every showing of the studio look like a change.
Json groups_for_hash(Json groups) {
    // The argument is a copy, so the ids and paths changed below stay intact in the product.
    // Anything that is not an array is hashed as it is.
    if (!groups.is_array()) return groups;
    for (Json& group : groups) {
        if (!group.is_object() || !group.contains("layers") || !group["layers"].is_array()) continue;
        Json kept = Json::array();
        for (Json& layer : group["layers"]) {
            if (layer.is_object() && value_or(layer, "type", "") == "Raster" &&
                layer.contains("raster_path") && layer["raster_path"].is_string()) {
                // There are three outcomes: a file that paints nothing drops its layer, a readable
                // one is replaced by its digest, and one that cannot be read keeps its id and
                // path, so a new name then does count as a change.
                const std::optional<std::string> content =
                    painted_mask_content(QString::fromStdString(layer["raster_path"].get<std::string>()));
                if (content && content->empty()) continue;  // paints nothing: as if there were none
                if (content) {
                    layer.erase("id");
                    layer["raster_path"] = "md5:" + *content;
                }
            }
            kept.push_back(std::move(layer));
        }
        group["layers"] = std::move(kept);
    }
    return groups;
}

// The studio's force flag is on only around one set_groups, also when the preparation stops early.
struct ForcedMasks {
    // Not owned, and dereferenced without a check at scope end: it must be non-null and outlive
    // the guard. Both users test the studio for null before they create one.
    ShaderStudioWidget* studio;
    ~ForcedMasks() { studio->_force_mask_regeneration = false; }
};

}  // namespace

// Takes ownership of the given calls. Null brings back the default object, which works on the
// window's own studio widget, so _studio_calls is never left empty.
void BrelvikApp::set_studio_calls(std::unique_ptr<ShaderStudioCalls> calls) {
    _studio_calls = calls ? std::move(calls) : std::make_unique<ShaderStudioCalls>(ui_.shader_studio);
}

// Without a project page the folder is derived from the default base directory and an empty name;
// otherwise the name is taken as typed, trimmed, even before it is saved.
QString BrelvikApp::_shader_studio_project_dir() const {
    const ProjectPage* page = ui_.project_page;
    if (!page) return project_folder(default_projects_base_dir(), {});
    return project_folder(page->_proj_base_dir, page->_proj_name_edit->text().trimmed());
}

// Groups and index come from the product, but the ROI, the rectangles and the mode come from the
// window and its canvas. Those must therefore already belong to this product when the hash is
// taken. Since the index is part of it, a product that moves in the list gets a different hash.
QString BrelvikApp::_shader_tab_state_hash(int index) const {
    const Json groups =
        products_->valid_index(index) ? normalized_groups_of(products_->at(index)) : Json::array();
    const InteractiveLabel* canvas = ui_.mask_designer_page->preview_label;
    Json rects = Json::array();
    for (const QRectF& r : canvas->multi_roi_rects) rects.push_back(norm_rect_to_json(r));
    return shader_state_hash(groups_for_hash(groups), index, roi_record(state_.global_roi), rects,
                             canvas->multi_roi_mode, loader_->generation());
}

// --- The base label texture

std::optional<QString> BrelvikApp::_compute_shader_base_texture_path(std::optional<int> index) {
    // Picks one of three pictures: a crop around the unwrap rectangles, a render of the ROI, or
    // the plain preview, which is also the fallback when either of the others fails. There is no
    // value only when base_preview.png does not exist.
    const QDir folder(private_temp_dir("Brelvik_Preview"));
    const QString preview = folder.filePath("base_preview.png");
    const bool have_preview = QFileInfo(preview).isFile();
    if (!current_extractor() || !have_preview)
        return have_preview ? std::optional<QString>(preview) : std::nullopt;

    // Without a given index, the product active in the Mask Designer is meant.
    const int product = index.value_or(ui_.mask_designer_page->active_asset_combo->currentIndex());
    const QString key = QString::fromStdString(_shader_asset_key(products_->products(), product, "default"));

    const std::vector<QRectF>& rects = ui_.mask_designer_page->preview_label->multi_roi_rects;
    // Rectangles win over the ROI. If their crop fails, the ROI is not tried and the whole preview
    // is returned.
    if (!rects.empty()) {
        // Reads the size from the image header, so the page is decoded only once a usable square
        // is known.
        const QSize size = QImageReader(preview).size();
        if (const auto square = box_unwrap_square(rects, size.width(), size.height())) {
            const QRect crop = square->pixels();
            if (crop.width() > 0) {
                const QImage page(preview);
                QImage out(crop.width(), crop.width(), QImage::Format_RGB32);
                if (!page.isNull() && !out.isNull()) {
                    // The square may reach beyond the page; the parts the page does not cover stay
                    // black.
                    out.fill(Qt::black);
                    {
                        // The painter has its own scope so that it has finished with the image
                        // before write_png reads it.
                        QPainter painter(&out);
                        painter.setRenderHint(QPainter::Antialiasing);
                        // The negative offset moves the crop's corner to the origin: with a crop
                        // at (300, 200), page pixel (300, 200) lands on (0, 0).
                        painter.drawImage(QPoint(-crop.x(), -crop.y()), page);
                    }
                    const QString path = folder.filePath("base_shader_" + key + ".png");
                    try {
                        write_png(out, path, PngSpeed::Fast);
                        return path;
                    } catch (const std::exception& e) {
                        console_tagged("ShaderStudio",
                                       std::string("Box unwrap base crop failed: ") + e.what());
                    }
                }
            }
        }
    } else if (state_.global_roi) {
        const QString path = folder.filePath("base_shader_roi_" + key + ".png");
        // The key names the product and its ROI, the load generation the document: a file rendered
        // for both is reused (each switch would render the page again otherwise).
        const std::pair<int, std::string> made_from{loader_->generation(),
                                                    norm_rect_text(roi_record(state_.global_roi))};
        // The record alone is not enough: the file lies in a temporary folder and may have been
        // removed since, so it must still exist to be reused.
        const auto done = _base_roi_rendered.find(path);
        if (done != _base_roi_rendered.end() && done->second == made_from && QFileInfo(path).isFile())
            return path;
        try {
            // The old record goes before the render starts. If the export throws, no entry is left
            // that vouches for a stale or half-written file.
            _base_roi_rendered.erase(path);
            export_base_texture(*current_extractor(), to_qrect(state_.global_roi), 1024, path);
            // An export that returns without leaving a file is not recorded, and the plain preview
            // is used instead.
            if (QFileInfo(path).isFile()) {
                _base_roi_rendered[path] = made_from;
                return path;
            }
        } catch (const std::exception& e) {
            console_tagged("ShaderStudio", std::string("ROI base crop failed: ") + e.what());
        }
    }
    return preview;
}

// --- The mesh

const Json* BrelvikApp::_valid_mesh_cache(const Json& asset, Json& parsed) {
    // The result points either into the asset or, when the mesh was stored as JSON text, into
    // parsed. The caller must keep both alive and unchanged while using it. Null means there is no
    // usable cache; malformed text gives null as well, not an exception.
    const Json* model = find_key(asset, "obj_path");
    if (!model || !model->is_string() || model->get_ref<const std::string&>().empty()) return nullptr;
    const Json* cache = find_key(asset, "mesh_data");
    if (!cache) return nullptr;
    if (cache->is_string()) {
        try {
            parsed = parse_json(cache->get_ref<const std::string&>());
        } catch (const JsonError&) {
            return nullptr;
        }
        cache = &parsed;
    }
    if (!cache->is_object()) return nullptr;
    const Json* points = find_key(*cache, "points");
    if (!points || !points->is_array() || points->empty()) return nullptr;
    // The cache must name the model it was made from, and that must be the product's present
    // model. Otherwise, after a change of model, the mesh of the former one would be shown.
    const Json* own = find_key(*cache, "obj_path");
    if (!own || !own->is_string() || own->get_ref<const std::string&>().empty()) return nullptr;
    if (!same_model_path(own->get_ref<const std::string&>(), model->get_ref<const std::string&>()))
        return nullptr;
    return cache;
}

// Gives only the verdict, because a pointer into the local parsed value would dangle after the
// return.
bool BrelvikApp::_mesh_cache_valid_for_asset(const Json& asset) {
    Json parsed;
    return _valid_mesh_cache(asset, parsed) != nullptr;
}

// Tries up to three sources in turn: the mesh stored in the product (skipped with prefer_staging),
// the staging view, and last the model file itself. It may pump events, so callers must look their
// own index up again afterwards.
void BrelvikApp::_ensure_shader_studio_mesh(int index, bool prefer_staging) {
    if (!products_->valid_index(index)) return;
    // Events handled further down may add, remove or reorder products. The token still names the
    // same product when the index no longer does.
    const quint64 token = products_->identity(index);
    ShaderStudioCalls& studio = studio_calls();
    QString model;
    std::vector<std::string> groups;
    {
        // Path and groups are copied out, so nothing below depends on a reference into the product
        // list once events have run.
        const Json& asset = products_->at(index);
        model = text_of(find_key(asset, "obj_path"));
        groups = text_entries(asset, "selected_groups");
    }
    studio.set_obj_path(model, groups);

    bool loaded = false;
    if (!prefer_staging) {
        // Must outlive apply_mesh_cache, as the cache pointer may lead into it.
        Json parsed;
        if (const Json* cache = _valid_mesh_cache(products_->at(index), parsed))
            loaded = studio.apply_mesh_cache(*cache, model);
    }
    if (!loaded) {
        StagingWidget* staging = ui_.staging_tab;
        // The staging tab already shows this product and the studio holds its mesh, whose record in
        // the product names the product's model: nothing to load or copy again.
        const auto* own = dynamic_cast<const MeshState*>(studio.view());
        // The cast gives null when the studio's view is not a MeshState; nothing can be compared
        // then, and the mesh is loaded the usual way. The cheap tests come first and the
        // comparison of whole meshes last.
        if (own && staging->viewer && staging->active_asset_combo &&
            staging->active_asset_combo->currentIndex() == index &&
            _mesh_cache_valid_for_asset(products_->at(index)) && studio_holds_mesh_of(*own, *staging->viewer))
            return;
        // The combo is set without signals and the handler called by hand, so it runs exactly
        // once, also when the combo already stood at this index.
        set_combo_index_silently(staging->active_asset_combo, index);
        staging->on_asset_selected(index);
        QCoreApplication::processEvents();
        // A negative index means the product was removed while events ran, so there is nothing
        // left to give the studio a mesh for.
        if ((index = products_->index_of_identity(token)) < 0) return;
        // While a document loads the staging tab loads no models: its view may hold another one.
        if (!_document_load_running() && staging->viewer && staging->viewer->has_points()) {
            studio.set_mesh_from_viewer(staging->viewer, index);
            loaded = true;
        }
    }
    // Last resort, for when neither the cache nor the staging view supplied a mesh. Only existing
    // .obj files qualify, with the suffix in either case, so "Part.OBJ" is accepted.
    if (!loaded && !model.isEmpty() && QFileInfo(model).isFile() &&
        QFileInfo(model).suffix().compare("obj", Qt::CaseInsensitive) == 0) {
        // An empty selection is passed as no value, which keeps "nothing chosen" distinct from a
        // list of groups.
        const std::optional<GroupList> selection =
            groups.empty() ? std::nullopt : std::optional<GroupList>(groups);
        if (studio.view_load_obj(model, selection)) studio.set_mesh_from_viewer(studio.view(), index);
    }
}

// --- The deferred preparation

void BrelvikApp::_load_shader_studio_deferred() {
    // The preparation pumps events, so this method can be entered again from within itself. The
    // inner call only leaves a note and returns; however many arrive during one pass, they lead to
    // a single further pass.
    if (_studio_prep_running) {
        // A showing of the tab while the preparation pumps events: once more at its end.
        _studio_prep_again = true;
        return;
    }
    _studio_prep_running = true;
    do {
        _studio_prep_again = false;
        // Each pass takes the busy level out of the member and ends it itself, so a level stored
        // there while the pass runs is left for the next one.
        BusyLevel level = std::move(_studio_busy_level);
        try {
            _prepare_shader_studio_deferred();
        } catch (const std::exception& e) {
            // The error is caught inside the loop, so the busy level still ends and the running
            // flag is still cleared; otherwise later showings of the tab would only be noted and
            // never prepared.
            console_tagged("ShaderStudio", std::string("Preparation failed: ") + e.what());
        }
        level.end("Ready");
    } while (_studio_prep_again);
    _studio_prep_running = false;
}

void BrelvikApp::_prepare_shader_studio_deferred() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    ShaderStudioWidget* studio = ui_.shader_studio;
    ShaderStudioCalls& calls = studio_calls();
    int index = md->active_asset_combo ? md->active_asset_combo->currentIndex() : 0;
    const quint64 token = products_->identity(index);
    // The product found again after events were processed; false when it is gone.
    const auto still_there = [&] {
        // Without this case the lookup would stop the whole preparation when no product exists.
        if (token == 0) return true;  // no product: nothing to lose
        index = products_->index_of_identity(token);
        return index >= 0;
    };

    Json groups = Json::array();
    if (products_->valid_index(index)) {
        Json& asset = products_->at(index);
        asset["roi"] = roi_record(state_.global_roi);
        const int in_tree = md->group_list->topLevelItemCount();
        const Json* stored = find_key(asset, "shader_groups");
        // Only an array or object has entries to count; any other stored value is logged as 0.
        const size_t in_asset = stored && (stored->is_array() || stored->is_object()) ? stored->size() : 0;
        console_line("[Debug] _load_shader_studio_deferred: active idx=" + std::to_string(index) +
                     ", group_list count=" + std::to_string(in_tree) +
                     ", existing groups in asset=" + std::to_string(in_asset));
        // A filled group tree replaces what the product has stored. An empty tree is ambiguous: it
        // means "all groups deleted" only once the Mask Designer has been visited, and before that
        // the tree may simply not have been filled yet.
        if (in_tree > 0) {
            asset["shader_groups"] = _group_tree_records();
        } else if (!state_._visited_mask_designer) {
            console_line(
                "[Debug] group_list is empty but we haven't visited Mask Designer, preserving existing "
                "groups.");
        } else {
            asset["shader_groups"] = Json::array();
        }
        // Taken after the tree was written back, and as a copy, so it stays valid when events
        // change the product list.
        groups = normalized_groups_of(asset);
        set_combo_index_silently(studio->active_asset_combo, index);
        calls.set_obj_path(text_of(find_key(asset, "obj_path")), text_entries(asset, "selected_groups"));
    }

    _show_status("Syncing 3D mesh...");
    QCoreApplication::processEvents();
    if (!still_there()) return;

    calls.persist_current_asset_materials();
    calls.on_asset_selected(index, false);
    // Runs before the hash is compared, so the studio gets its mesh even when nothing else has to
    // be prepared. The staging view is preferred here.
    _ensure_shader_studio_mesh(index, true);
    if (!still_there()) return;

    const QString hash = _shader_tab_state_hash(index);
    // Only a document's load may take the flag: the artwork of a restored session may still be on
    // its way, and the flag is that session's.
    if (state_._shader_studio_force_reload && current_extractor() && !_document_load_running()) {
        // Cleared before the call, so the forced rebuild happens once even if the bootstrap
        // returns early. The bootstrap stores the hash itself when it reaches its end.
        state_._shader_studio_force_reload = false;
        _bootstrap_shader_studio_for_asset(index, true);
        return;
    }
    // The same state was prepared before: masks and textures are kept, and the view is only
    // redrawn shortly afterwards.
    if (state_._last_shader_tab_hash == hash) {
        QTimer::singleShot(100, this, [this] { studio_calls().view_update(); });
        return;
    }
    state_._last_shader_tab_hash = hash;
    // Context, base texture and masks need the open document; without one the pass ends with only
    // the product's selection and mesh in place.
    if (!current_extractor()) return;

    calls.set_context(current_extractor(), color_extractor(), to_qrect(state_.global_roi), studio->_res_val,
                      _shader_studio_project_dir(), md->preview_label->multi_roi_rects);

    _show_status("Generating base texture...");
    QCoreApplication::processEvents();
    if (!still_there()) return;
    if (const std::optional<QString> base = _compute_shader_base_texture_path(index))
        calls.set_base_path(*base);

    _show_status("Generating shader masks...");
    QCoreApplication::processEvents();
    if (!still_there()) return;
    calls.set_groups(groups, state_.preview_cache);
    if (!still_there()) return;

    // This second call leaves prefer_staging off, so a valid mesh stored in the product now comes
    // first and the staging view serves only as a fallback.
    _ensure_shader_studio_mesh(index);
    // Both timers have the window as context object, so Qt drops them if it is destroyed first.
    // The calls object is fetched when the timer fires, not held from now.
    QTimer::singleShot(150, this, [this] { studio_calls()._refresh_preview(); });
    QTimer::singleShot(300, this, [this] { studio_calls().view_update(); });
}

// --- The full preparation

void BrelvikApp::_bootstrap_shader_studio_for_asset(int index, bool force_masks) {
    ShaderStudioWidget* studio = ui_.shader_studio;
    if (!studio || !current_extractor() || !products_->valid_index(index)) return;
    ShaderStudioCalls& calls = studio_calls();
    const quint64 token = products_->identity(index);
    // Besides testing, this moves the captured index to the product's present place. If a product
    // before it is removed, index 3 becomes 2 and the following steps use 2.
    const auto still_there = [&] { return (index = products_->index_of_identity(token)) >= 0; };
    const QString name = product_name(products_->at(index));

    // Comes first because the context, the base texture and the final hash all read the global
    // ROI, which must be this product's by then.
    _apply_roi_for_asset_index(index);
    set_combo_index_silently(studio->active_asset_combo, index);
    _set_shader_studio_progress(
        35, QString::fromUtf8("Restoring session — materials (") + name + QString::fromUtf8(")…"));
    if (!still_there()) return;
    calls.on_asset_selected(index, false);

    calls.set_context(current_extractor(), color_extractor(), to_qrect(state_.global_roi), studio->_res_val,
                      _shader_studio_project_dir(), ui_.mask_designer_page->preview_label->multi_roi_rects);
    if (const std::optional<QString> base = _compute_shader_base_texture_path(index))
        calls.set_base_path(*base);

    ForcedMasks forced{studio};
    if (force_masks) {
        // Old masks are dropped and the studio told to make new ones before set_groups runs;
        // without force_masks neither happens.
        calls.invalidate_preview_masks();
        studio->_force_mask_regeneration = true;
    }
    _set_shader_studio_progress(
        55, QString::fromUtf8("Restoring session — 3D mesh (") + name + QString::fromUtf8(")…"));
    if (!still_there()) return;
    _ensure_shader_studio_mesh(index, true);
    if (!still_there()) return;

    // Remembers whose masks the studio is about to hold, so a later light refresh of the same
    // index keeps them.
    studio->_last_shader_mask_asset_idx = index;
    _set_shader_studio_progress(
        75, QString::fromUtf8("Restoring session — shader masks (") + name + QString::fromUtf8(")…"));
    if (!still_there()) return;
    // The groups are read from the list only now, at the index just looked up, so edits made while
    // events ran are included.
    calls.set_groups(normalized_groups_of(products_->at(index)), state_.preview_cache);
    // Cleared at once rather than at scope end, because the progress steps that follow may run
    // other work which must not see the flag. The guard covers the ways out before this point.
    studio->_force_mask_regeneration = false;
    if (!still_there()) return;

    _set_shader_studio_progress(
        95, QString::fromUtf8("Restoring session — preview (") + name + QString::fromUtf8(")…"));
    if (!still_there()) return;
    // Stored only after all steps have gone through, so the next showing of the tab finds an equal
    // hash and takes the short way, while a run that stopped early leaves the old value.
    state_._last_shader_tab_hash = _shader_tab_state_hash(index);
    QTimer::singleShot(150, this, [this] { studio_calls()._refresh_preview(); });
}

// --- The light refresh

void BrelvikApp::_refresh_shader_studio_for_asset(int index, bool show_progress) {
    // Unlike the full preparation, this neither applies the product's ROI nor selects the product
    // in the studio, so the caller must have done both. It also runs without an open document, and
    // then leaves out only the context and base texture.
    ShaderStudioWidget* studio = ui_.shader_studio;
    if (!studio || !products_->valid_index(index)) return;
    ShaderStudioCalls& calls = studio_calls();
    const quint64 token = products_->identity(index);
    const auto still_there = [&] { return (index = products_->index_of_identity(token)) >= 0; };
    const QString title = QString::fromUtf8("Switching 3D product: ") + product_name(products_->at(index));
    // The product is looked up even when no progress is shown, so a false result always means
    // "stop" and the index is fresh after every step.
    const auto progress = [&](int value, const char* step) {
        if (show_progress) _set_shader_studio_progress(value, title + QString::fromUtf8(step));
        return still_there();
    };

    {
        const Json& asset = products_->at(index);
        calls.set_obj_path(text_of(find_key(asset, "obj_path")), text_entries(asset, "selected_groups"));
    }
    if (current_extractor()) {
        if (!progress(45, " — textures…")) return;
        calls.set_context(current_extractor(), color_extractor(), to_qrect(state_.global_roi),
                          studio->_res_val, _shader_studio_project_dir(),
                          ui_.mask_designer_page->preview_label->multi_roi_rects);
        if (const std::optional<QString> base = _compute_shader_base_texture_path(index))
            calls.set_base_path(*base);
    }
    if (!progress(60, " — 3D mesh…")) return;
    _ensure_shader_studio_mesh(index, true);
    if (!still_there()) return;

    ForcedMasks forced{studio};
    // Masks are made anew only when the product differs from the last one: with 2 remembered, a
    // refresh of 2 keeps them and one of 3 drops and forces them.
    if (studio->_last_shader_mask_asset_idx != index) {
        calls.invalidate_preview_masks();
        studio->_force_mask_regeneration = true;
    }
    if (!progress(75, " — shader masks…")) return;
    // Written after the progress step, so a switch abandoned there does not claim masks that were
    // never set.
    studio->_last_shader_mask_asset_idx = index;
    calls.set_groups(normalized_groups_of(products_->at(index)), state_.preview_cache);
    studio->_force_mask_regeneration = false;
    if (!progress(90, " — preview…")) return;
    // Called directly and not by a timer, so the preview is refreshed before the hash below marks
    // this state as prepared.
    calls._refresh_preview();
    if (!still_there()) return;
    state_._last_shader_tab_hash = _shader_tab_state_hash(index);
}

}  // namespace brelvik
