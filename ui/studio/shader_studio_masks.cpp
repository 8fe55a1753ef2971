// The studio's document context, the alignment of its layer stack with the product's shader
// groups, and the low-resolution preview masks that the preview maps compose those layers through.
// Masks are document renders, so they are kept in the temporary folder and rebuilt only when a
// file is missing or the product, its ROI or its box-unwrap rectangles changed.
#include "ui/studio/shader_studio.h"

#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/digest.h"
#include "core/base/product_key.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/export/pbr_exporter.h"
#include "core/image/export_resolution.h"
#include "core/image/png_io.h"
#include "core/mask/mask_compositor.h"
#include "core/material/layer_material.h"
#include "core/pdf/pdf_document.h"
#include "ui/studio/analyser_mask_source.h"
#include "ui/studio/layer_record_flags.h"
#include "ui/studio/preview_maps.h"
#include "ui/widgets/graphics_blur.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace brelvik {
namespace {

// Key of the base record in _layer_data and _layers_order. The base has no shader group behind it,
// so the loops over groups and masks skip it and handle it separately.
const std::string BASE = BASE_LAYER_KEY;
const char* const MASKS_FOLDER = "Brelvik_PreviewMasks";

Json path_json(const QString& path) { return path.isEmpty() ? Json(nullptr) : Json(path.toStdString()); }

// A saved record as the studio holds it: colour lists made colours, a diffuse that is none the
// default one.
Json with_colours(const Json& saved) {
    // The deserializer takes a map of layer names to records, so the single record goes in under a
    // throwaway key and is taken out again.
    Json wrapped = Json::object();
    wrapped["r"] = saved;
    Json rec = _deserialize_shader_materials(wrapped)["r"];
    // A missing diffuse reads as null here and yields no colour, so the default is written as a
    // colour the panel and the row can show.
    if (rec.is_object() && !rgb_from_json(rec.value("diffuse", Json())))
        rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    return rec;
}

// A record without a path and one whose file has since gone from the temporary folder give the
// same answer, and both lead to a new render.
bool names_existing_file(const Json& rec) {
    const std::string path = value_or(rec, "mask_path", "");
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

// Leaves the flag as it was when the walk ends, however it ends.
struct WalkGuard {
    bool& flag;
    explicit WalkGuard(bool& f) : flag(f) { flag = true; }
    // Runs on the early return of the walk and on exceptions too. Were the flag left set,
    // set_groups would park each later request and never align the stack again.
    ~WalkGuard() { flag = false; }
};

}  // namespace

// Only stores the context; nothing is rendered here. The next align_groups compares the key of the
// new product, ROI and rectangles with the key in each record and starts the walk if they differ.
// Without either extractor no masks are generated.
void ShaderStudioWidget::set_context(std::shared_ptr<AIExtractor> extractor,
                                     std::shared_ptr<ColorExtractor> color_extractor,
                                     std::optional<QRectF> roi, const Json& res_val,
                                     const QString& project_dir,
                                     const std::optional<std::vector<QRectF>>& multi_rois) {
    _extractor = std::move(extractor);
    _color_extractor = std::move(color_extractor);
    _roi = roi;
    _res_val = normalize_export_resolution(res_val);
    _project_dir = project_dir;
    // No list and an empty list mean the same from here on: no box-unwrap rectangles, so the walk
    // renders a base colour texture of the ROI.
    _multi_rois = multi_rois.value_or(std::vector<QRectF>{});
}

void ShaderStudioWidget::set_base_path(const QString& path) {
    _base_path = path;
    // Edits the record only if there is one. When it is created later, align_groups puts
    // _base_path in itself, so the order of the two calls does not matter.
    if (auto it = _layer_data.find(BASE); it != _layer_data.end() && it->is_object())
        (*it)["mask_path"] = path_json(path);
    _refresh_preview();
}

// Renders nothing and leaves the files on disk. Without its context key a record counts as stale,
// so the next align_groups runs the walk, provided the extractors are set.
void ShaderStudioWidget::invalidate_preview_masks() {
    for (auto& [key, rec] : _layer_data.items()) {
        if (!rec.is_object()) continue;
        // The base keeps its path, so its label can still be shown until a new texture replaces
        // it.
        if (key != BASE) rec["mask_path"] = nullptr;
        rec.erase("_masks_roi_key");
    }
}

std::string ShaderStudioWidget::_shader_asset_key(std::optional<int> index) const {
    // A named empty list, so that both sides of the conditional below are lvalues and the product
    // list is passed by reference instead of being copied.
    static const Json no_products = Json::array();
    return ::brelvik::_shader_asset_key(_project_assets ? *_project_assets : no_products,
                                        index.value_or(_current_asset_idx), "asset");
}

// Digest of what a mask was rendered for. The walk stores it in each record it renders, and a
// different digest later marks that mask as stale. The export resolution is not part of it,
// because the walk does not use it.
std::string ShaderStudioWidget::_masks_context_key() const {
    // Members in name order: the canonical text of the record.
    Json rec = Json::object();
    rec["asset"] = _shader_asset_key();
    Json multi = Json::array();
    // Rounding keeps tiny differences from forcing a render: 0.1234561 and 0.1234569 both become
    // 0.12346. The ROI below goes in unrounded.
    for (const QRectF& r : _multi_rois)
        multi.push_back(Json::array(
            {py_round(r.x(), 5), py_round(r.y(), 5), py_round(r.width(), 5), py_round(r.height(), 5)}));
    rec["multi"] = std::move(multi);
    rec["roi"] = _roi ? Json::array({_roi->x(), _roi->y(), _roi->width(), _roi->height()}) : Json(nullptr);
    return md5_hex(write_json(rec)).toStdString();
}

// The force flag is tested first and wins even without extractors, although the walk then returns
// at once. Otherwise one stale record is enough to answer true, and the walk renders all layers
// again, not just that one.
bool ShaderStudioWidget::_needs_mask_regeneration() const {
    if (_force_mask_regeneration) return true;
    if (!_extractor || !_color_extractor) return false;
    const std::string ctx = _masks_context_key();
    for (const auto& [key, rec] : _layer_data.items()) {
        if (!rec.is_object()) continue;
        const Json* roi_key = find_key(rec, "_masks_roi_key");
        // A missing key or one that is not text counts as stale, which is what
        // invalidate_preview_masks relies on.
        const bool current = roi_key && roi_key->is_string() && roi_key->get<std::string>() == ctx;
        if (key == BASE) {
            // The base is judged by its key alone, not by its file, and only while the label
            // artwork is in use. A record without the flag counts as using it.
            if (record_flag(rec, "use_label_artwork", true) && !current) return true;
            continue;
        }
        if (!names_existing_file(rec) || !current) return true;
    }
    return false;
}

// The mask walk pumps events, so this can be entered again from a handler while an earlier call is
// still on the stack. Such a call only leaves its request behind, and the outer call picks it up
// in the loop below.
void ShaderStudioWidget::set_groups(const Json& groups_data,
                                    const std::map<std::string, QString>& existing_mask_paths) {
    if (generating_masks_) {
        // The walk in progress ends first; the latest request then runs once, as it was asked.
        pending_groups_ = PendingGroups{groups_data, existing_mask_paths, _force_mask_regeneration};
        return;
    }
    align_groups(groups_data, existing_mask_paths);
    // A loop, because aligning a waiting request may start a walk during which another one
    // arrives. If B and then C arrive while A is walking, C replaces B and only C runs after A.
    while (pending_groups_) {
        PendingGroups next = std::move(*pending_groups_);
        // Emptied before the request runs; a reset afterwards would throw away a request that
        // arrived in the meantime.
        pending_groups_.reset();
        // The force flag as it stood when the request was made applies to this run only; the
        // present value is put back after it.
        const bool force = std::exchange(_force_mask_regeneration, next.force);
        align_groups(next.groups, next.known_paths);
        _force_mask_regeneration = force;
    }
}

// Drops layers whose group is gone, updates or creates a record and row for each group, then the
// base, and only then orders, renders and shows. The saved order accepts only layers that have a
// row, and the preview leaves out layers without a mask file, so these steps cannot trade places.
void ShaderStudioWidget::align_groups(const Json& groups_data,
                                      const std::map<std::string, QString>& existing_mask_paths) {
    std::vector<const Json*> groups;
    std::vector<std::string> names;
    if (groups_data.is_array())
        for (const Json& g : groups_data) {
            const std::string name = g.is_object() ? value_or(g, "name", "") : std::string();
            // The name is the key of the record, so a group without one cannot be a layer.
            if (name.empty()) continue;
            // Points into groups_data and runs parallel to names. These pointers are last used
            // before the mask walk pumps events.
            groups.push_back(&g);
            names.push_back(name);
        }

    Json saved = Json::object();
    if (const Json* asset = current_asset())
        if (const Json* m = find_key(*asset, "shader_materials"); m && m->is_object()) saved = *m;
    const auto saved_record = [&saved](const std::string& key) -> const Json* {
        const Json* rec = find_key(saved, key);
        return rec && rec->is_object() ? rec : nullptr;
    };

    // Walks a copy, since _remove_layer erases from _layers_order.
    for (const std::string& key : std::vector<std::string>(_layers_order))
        if (key != BASE && std::find(names.begin(), names.end(), key) == names.end()) _remove_layer(key);

    for (size_t i = 0; i < groups.size(); ++i) {
        const Json& group = *groups[i];
        const std::string& name = names[i];
        const auto known = existing_mask_paths.find(name);
        const bool has_known = known != existing_mask_paths.end();
        auto it = _layer_data.find(name);
        // A record already in memory wins over the product's saved one, so edits not yet written
        // back survive. Only its group and a mask path given by the caller are replaced.
        if (it == _layer_data.end() || !it->is_object()) {
            Json rec;
            if (const Json* stored = saved_record(name)) {
                rec = with_colours(*stored);
                rec["group"] = group;
                if (has_known) rec["mask_path"] = path_json(known->second);
            } else {
                rec = new_mask_layer_material(has_known ? path_json(known->second) : Json(nullptr), group);
            }
            _layer_data[name] = std::move(rec);
        } else {
            if (has_known) (*it)["mask_path"] = path_json(known->second);
            (*it)["group"] = group;
        }
        // _add_layer_item does nothing for a key without a record, hence the record is stored
        // first. Each new row goes on top: groups A, B, C give C, B, A until a saved order is
        // applied.
        if (!_layer_items.count(name)) _add_layer_item(name);
    }

    auto base = _layer_data.find(BASE);
    if (base == _layer_data.end() || !base->is_object()) {
        Json rec;
        if (const Json* stored = saved_record(BASE)) {
            rec = with_colours(*stored);
            rec["group"] = nullptr;
            if (!_base_path.isEmpty()) rec["mask_path"] = path_json(_base_path);
        } else {
            rec = new_base_layer_material(path_json(_base_path));
        }
        _layer_data[BASE] = std::move(rec);
    }
    if (!_layer_items.count(BASE)) _add_layer_item(BASE);
    // Repeated for a base record that already existed. The mask walk below may in turn replace
    // this path with the texture it renders.
    if (!_base_path.isEmpty()) _layer_data[BASE]["mask_path"] = path_json(_base_path);

    _apply_saved_layers_order();
    if (_needs_mask_regeneration()) _generate_missing_masks();
    _refresh_preview();
    // Starts from the base in the panel, whatever was selected before; its layer may just have
    // been removed.
    _on_selected(QStringLiteral("Base color"));
    _highlight(QString::fromStdString(BASE));
}

// Renders the base texture and one mask per group into the temporary folder, then writes the path
// and the context key into the records. A failure is logged and costs only that image; the
// remaining layers still get theirs.
void ShaderStudioWidget::_generate_missing_masks() {
    if (!_extractor || !_color_extractor || generating_masks_) return;
    QString folder;
    try {
        folder = private_temp_dir(MASKS_FOLDER);
    } catch (const std::exception& e) {
        console_tagged("ShaderStudio", std::string("Preview masks unavailable: ") + e.what());
        return;
    }
    const WalkGuard walking(generating_masks_);
    // The walk keeps the context it started with: what arrives while it pumps events applies to
    // the next one.
    const std::string ctx = _masks_context_key();
    const std::string key = _shader_asset_key();
    const std::optional<QRectF> roi = _roi;
    const std::vector<QRectF> rects = _multi_rois;
    const std::shared_ptr<AIExtractor> extractor = _extractor;
    // on_asset_selected raises records_epoch_, so a difference after pumping events means that
    // _layer_data now belongs to another selection.
    const unsigned epoch = records_epoch_;
    std::shared_ptr<MaskEntrySource> source = preview_mask_source;
    if (!source) source = std::make_shared<AnalyserMaskSource>(_extractor, _color_extractor);

    std::vector<PreviewImageCache::Primed> written;
    // With box rectangles no base texture is rendered, and the base keeps the path it has.
    if (rects.empty()) {
        const QString path = QDir(folder).filePath(QString::fromStdString("base_color_" + key + ".png"));
        try {
            // The base colour texture of the ROI at 1024, as the export renders it; a work file, so
            // written at the fast speed.
            const QImage texture = render_base_texture(*extractor->doc, roi, 1024);
            write_png(texture, path, PngSpeed::Fast);
            // The name is built from the product key, not from the context, so a new ROI can
            // overwrite the same path. The cached image of the old content has to go.
            preview_images_->drop(path);
            // The label and its brightness of the next preview maps.
            written.push_back({path, PreviewImageCache::Form::Colour, ctx, texture});
            written.push_back({path, PreviewImageCache::Form::Grey, ctx, texture});
            if (auto base = _layer_data.find(BASE); base != _layer_data.end() && base->is_object()) {
                (*base)["mask_path"] = path.toStdString();
                (*base)["_masks_roi_key"] = ctx;
            }
        } catch (const std::exception& e) {
            console_tagged("ShaderStudio", std::string("Base color crop failed: ") + e.what());
        }
    }

    const PageGeometry& page = extractor->doc->page1();
    // The fraction is cut off: a width of 595.28 gives 595 pixels.
    const int pw = static_cast<int>(page.width()), ph = static_cast<int>(page.height());
    MaskCompositeOptions options = mask_site_options(MaskSite::StudioPreview);
    options.blur_hook = scene_blur_hook();
    options.on_step = [](const EntryStep& step) {
        if (step.kind == EntryKind::ElementBatch && !step.done)
            console_tagged("ShaderStudio", "\xE2\x9A\xA1 FAST BATCH RENDER: Sending " +
                                               std::to_string(step.count) + " elements to engine...");
    };
    options.on_failure = [](const EntryFailure& failure) {
        if (failure.kind == EntryKind::ElementBatch)
            console_tagged("ShaderStudio", "Batch element error: " + failure.message);
    };

    // Keys are collected first because handlers run by processEvents may add or remove records,
    // which would break an iteration over _layer_data.
    std::vector<std::string> keys;
    for (const auto& [k, rec] : _layer_data.items())
        if (k != BASE) keys.push_back(k);
    for (const std::string& k : keys) {
        QCoreApplication::processEvents();
        // A product switch while the events ran: these records are no longer the ones the walk
        // renders for, and the switch brings its own masks.
        if (records_epoch_ != epoch) return;
        // Looked up anew after the events, as the layer may have been removed by then.
        auto it = _layer_data.find(k);
        if (it == _layer_data.end() || !it->is_object()) continue;
        const Json* group = find_key(*it, "group");
        const Json* entries = group && group->is_object() ? find_key(*group, "layers") : nullptr;
        // Nothing to draw: the record keeps the path and key it had.
        if (!entries || !entries->is_array() || entries->empty()) continue;
        MaskCompositeInput input;
        input.layers = *entries;
        input.width = pw;
        input.height = ph;
        // At 72 dpi one PDF point is one pixel, which matches the width and height taken from the
        // page above.
        input.dpi = 72;
        input.roi = roi;
        input.box_rects = rects;
        input.work_dir = folder;
        const std::string group_name = value_or(*group, "name", k);
        try {
            const MaskComposite mask = compose_group_mask(input, *source, options);
            if (mask.image.isNull()) continue;
            // The group name is hashed, so a name with a slash or other special characters still
            // gives a valid file name.
            const QString path = QDir(folder).filePath(QString::fromStdString("grp_" + key + "_") +
                                                       md5_hex(group_name) + ".png");
            // The record is updated only after the file is written. If writing throws, the old key
            // stays, and a stale record is tried again at the next alignment.
            write_png(mask.image, path, PngSpeed::Fast);
            preview_images_->drop(path);
            written.push_back({path, PreviewImageCache::Form::Grey, ctx, mask.image});
            Json& rec = _layer_data[k];
            rec["mask_path"] = path.toStdString();
            rec["_masks_roi_key"] = ctx;
        } catch (const std::exception& e) {
            console_tagged("ShaderStudio", "Preview mask of '" + group_name + "' failed: " + e.what());
        }
    }
    // Stamped even when no texture was rendered, as with box rectangles; otherwise
    // _needs_mask_regeneration would ask for a new walk each time the groups are set.
    if (auto base = _layer_data.find(BASE); base != _layer_data.end() && base->is_object())
        (*base)["_masks_roi_key"] = ctx;
    try {
        // Hands the images still in memory to the cache under ctx, the same key _refresh_preview
        // passes as the fingerprint of these files, so they need not be read back.
        preview_images_->prime(written, 1024);
    } catch (const std::exception&) {
        // Only the next composition's head start: it reads the files instead.
    }
}

}  // namespace brelvik
