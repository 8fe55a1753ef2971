// The products of the PREVIEW PROJECTION page: the product list and its combo, showing one product
// (its groups, UV source, projection, model and preview texture), the model loads with the
// box-unwrap rectangles of the workspace canvas, and the window it asks for textures.
#include "core/mask/box_unwrap.h"
#include "ui/staging/staging_host.h"
#include "ui/staging/staging_tab.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QSignalBlocker>

namespace brelvik {
namespace {

constexpr int BOX_SQUARE_WIDTH = 2048;  // the canvas the box-unwrap rectangles are measured on

// A wait cursor and a status text for one long step; both go, also when the step throws.
class WaitStep {
public:
    // A null host is allowed: the cursor still changes and only the status text is left out. Pass
    // `pump` as false when the caller runs processEvents itself, as _on_preview_layer_changed does
    // once it has cleared the texture.
    WaitStep(StagingHost* host, const QString& status, bool pump = true) : host_(host) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (host_) host_->_show_status(status);
        if (pump) QCoreApplication::processEvents();  // so that the text shows before the work starts
    }
    // Qt keeps override cursors on a stack and each step pops just the one it pushed, so steps may
    // be nested. The status text does not nest: an inner step that ends leaves it blank for the
    // outer one.
    ~WaitStep() {
        if (host_) host_->_show_status(QString());
        QApplication::restoreOverrideCursor();
    }
    WaitStep(const WaitStep&) = delete;
    WaitStep& operator=(const WaitStep&) = delete;

private:
    StagingHost* host_;
};

// A shader group is either a bare string or an object with a "name". An object whose name is
// missing or empty yields nothing, and so does a value of any other type.
std::optional<std::string> group_name_of(const Json& group) {
    if (group.is_string()) return group.get<std::string>();
    if (group.is_object()) {
        const std::string name = value_or(group, "name", "");
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

// A null pointer or a value that is no array gives an empty list, and entries that are not strings
// are dropped. For example ["a", 3, "b"] becomes a, b.
std::vector<std::string> string_list(const Json* value) {
    std::vector<std::string> out;
    if (value && value->is_array())
        for (const Json& v : *value)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

}  // namespace

// A page of 200 x 100 has aspect 2 and gives 2048 / 2 = 1024. The zero-height test comes first
// because the height is a divisor.
int box_square_canvas_height(const std::optional<QSizeF>& page) {
    if (!page || page->height() == 0) return BOX_SQUARE_WIDTH;
    return static_cast<int>(BOX_SQUARE_WIDTH / (page->width() / page->height()));
}

std::vector<QRectF> rects_for_model_remap(const std::vector<QRectF>& rects,
                                          const std::optional<QSizeF>& page) {
    const double W = BOX_SQUARE_WIDTH, H = box_square_canvas_height(page);
    // Without a bounding square the result is empty, which load_model reads as "no box unwrap".
    const auto square = box_unwrap_square(rects, W, H);
    return square ? rects_in_unwrap_square(rects, *square, W, H) : std::vector<QRectF>{};
}

// Climbs the parent chain to the nearest widget that is also a StagingHost. It is null while the
// page has no such ancestor, so each caller has to check it.
StagingHost* StagingWidget::_main_window_ref() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* host = dynamic_cast<StagingHost*>(w)) return host;
    return nullptr;
}

void StagingWidget::set_source_preview(const QString& path) { source_preview_path = path; }

void StagingWidget::set_project_assets(std::shared_ptr<Json> assets, bool load_mesh) {
    _project_assets = std::move(assets);
    const bool any = _project_assets && _project_assets->is_array() && !_project_assets->empty();
    {
        // Clearing and refilling the combo moves its current index, which would select products
        // halfway through the fill.
        const QSignalBlocker quiet(active_asset_combo);
        active_asset_combo->clear();
        if (any)
            for (const Json& asset : *_project_assets)
                active_asset_combo->addItem(QString::fromUtf8("📦 ") +
                                            QString::fromStdString(value_or(asset, "name", "")));
        else
            active_asset_combo->addItem("No Products Found");
    }
    if (!load_mesh || !any) return;
    // The first item added to an empty combo becomes current by itself, so setting index 0 again
    // would emit no change. The product is then shown by a direct call.
    if (active_asset_combo->currentIndex() == 0)
        on_asset_selected(0);
    else
        active_asset_combo->setCurrentIndex(0);
}

// Shows one product in a fixed order: layer combo, UV source, projection controls, model, then
// texture. An index outside the list is ignored, which covers the "No Products Found" item, as it
// has no product behind it.
void StagingWidget::on_asset_selected(int index) {
    if (index < 0 || !_project_assets || !_project_assets->is_array() ||
        static_cast<size_t>(index) >= _project_assets->size())
        return;
    StagingHost* host = _main_window_ref();
    const bool deferred = host && host->_bulk_load_in_progress();
    // A copy, because the steps below write into the product list: load_model, for one, can emit a
    // projection that replaces projection_params there. The `saved` record taken from this copy
    // stays as it was before the load.
    const Json asset = (*_project_assets)[static_cast<size_t>(index)];

    {
        const QSignalBlocker quiet(preview_layer_combo);
        preview_layer_combo->clear();
        // This item carries no data, while the group items carry their plain name as data.
        // _on_preview_layer_changed reads that data, so the icon in the label never gets into a
        // group name.
        preview_layer_combo->addItem(QString::fromUtf8("⧆ All layers (combined)"));
        if (const Json* groups = find_key(asset, "shader_groups"); groups && groups->is_array())
            for (const Json& g : *groups)
                if (const auto name = group_name_of(g))
                    preview_layer_combo->addItem(QString::fromUtf8("🟥 ") + QString::fromStdString(*name),
                                                 QString::fromStdString(*name));
    }

    // Only the exact text "Original" selects the model's own UVs; a missing mode or any other text
    // counts as Custom.
    const std::string mode = value_or(asset, "uv_source_mode", "Custom");
    const bool custom = mode != "Original";
    {
        const QSignalBlocker q1(radio_uv_original), q2(radio_uv_custom);
        (custom ? radio_uv_custom : radio_uv_original)->setChecked(true);
    }
    set_mapping_groups_enabled(custom);
    // The radios were switched with their signals blocked, so the view has to be told here.
    viewer->set_uv_source(custom ? "Custom" : "Original");

    const Json* saved_ptr = find_key(asset, "projection_params");
    const std::optional<Json> saved =
        saved_ptr && saved_ptr->is_object() ? std::optional<Json>(*saved_ptr) : std::nullopt;
    if (saved)
        update_ui_from_projection(*saved);
    else
        reset_projection_logic();  // its record reaches the product through the view's signal

    // During a bulk load the controls and the UV source are set, but neither the model nor the
    // texture is loaded.
    if (deferred) return;
    // A product without "obj_path" passes an empty string, not an absent path, so load_model opens
    // no file dialog for it.
    const bool remapped = load_model(QString::fromStdString(value_or(asset, "obj_path", "")),
                                     string_list(find_key(asset, "selected_groups")));
    // The load emitted what the controls show; the view shows the record as saved, unless the load
    // switched the product to its box unwrap.
    if (saved && !remapped) viewer->apply_projection(*saved);
    _on_preview_layer_changed(preview_layer_combo->currentIndex());
}

// Renders the texture for one entry of the layer combo. The event pump in the loop can call this
// method again; such a call only leaves its index in preview_request_ and returns, so renders
// never overlap. Only the latest request is kept: if 2 and then 3 are chosen while 1 renders, 3 is
// rendered next and 2 is skipped.
void StagingWidget::_on_preview_layer_changed(int index) {
    StagingHost* host = _main_window_ref();
    if (!host || !selected_asset()) return;
    if (rendering_preview_) {
        preview_request_ = index;  // the render under way runs once more for it
        return;
    }
    rendering_preview_ = true;
    // Clears the flag on every way out, also on the break below or an exception. A flag left set
    // would turn each later call into a request that no loop picks up.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{rendering_preview_};
    std::optional<int> next = index;
    while (next) {
        // Takes the index out of `next`, so the loop ends unless a new request fills it again at
        // the bottom.
        const int j = *std::exchange(next, std::nullopt);
        WaitStep wait(host, "Rendering Staging Texture... (Calcul en cours)", false);
        viewer->clear_texture();
        QCoreApplication::processEvents();
        // The pump above may have changed the products: the selection is read again.
        const Json* asset = selected_asset();
        if (!asset) break;
        // Copied so that nothing below depends on a pointer into the product list while the host
        // renders.
        const Json product = *asset;
        const Json* saved_ptr = find_key(product, "projection_params");
        const Json saved = saved_ptr ? *saved_ptr : Json();
        std::optional<QString> group;
        // Item 0 leaves the group unset, which asks for the combined texture. An index beyond the
        // combo, which the pump may have refilled, does the same.
        if (j > 0 && j < preview_layer_combo->count()) group = preview_layer_combo->itemData(j).toString();
        try {
            const std::optional<QString> path = host->generate_staging_texture(product, group);
            if (path && QFileInfo(*path).isFile()) {
                viewer->update_texture(*path);
                if (saved.is_object()) viewer->apply_projection(saved);
            }
        } catch (const std::exception&) {
            // The view stays without texture and shows its UV colours.
        }
        next = std::exchange(preview_request_, std::nullopt);
    }
}

void StagingWidget::load_custom_model(const std::optional<QString>& path,
                                      const std::optional<std::vector<std::string>>& selected_groups) {
    load_model(path, selected_groups);
}

// An absent path opens the file dialog, and cancelling it returns false with nothing changed. The
// result tells on_asset_selected whether the controls were switched to Unwrap_uv, in which case it
// must not put the saved record back into the view.
bool StagingWidget::load_model(const std::optional<QString>& path,
                               const std::optional<std::vector<std::string>>& selected_groups) {
    QString model = path.value_or(QString());
    const bool asked = !path;
    if (asked) {
        model = choose_open_file(this, "Load 3D Model", QString(),
                                 "3D Files (*.usd *.usda *.usdc *.obj *.gltf *.glb)");
        if (model.isEmpty()) return false;
    }
    StagingHost* host = _main_window_ref();

    // Stays unset, not empty, when there is no host, nothing is drawn or no square is found.
    // Whether it is set decides below between the box unwrap and the product's own projection
    // type.
    std::optional<std::vector<QRectF>> rects;
    if (host) {
        // The square the staging texture crops.
        const std::vector<QRectF> drawn = host->staging_box_unwrap_rects();
        if (!drawn.empty())
            if (std::vector<QRectF> in_square = rects_for_model_remap(drawn, host->staging_page_size());
                !in_square.empty())
                rects = std::move(in_square);
    }
    // The panel offset is the data of the combo item, not its index; an item without data counts
    // as 0.
    const QVariant offset = spin_front_face->currentData();
    const ModelLoadResult loaded =
        viewer->load_usd(model, selected_groups, rects, offset.isValid() ? offset.toInt() : 0);
    // The error text is shown only for a file picked in the dialog, not for a path the caller
    // passed in.
    if (asked && !loaded.loaded && host)
        host->_show_status("Could not open the 3D model: " + QString::fromStdString(loaded.error));

    if (rects) {
        {
            // Both switches are made silently so that the single emission below carries the
            // finished state, Custom with Unwrap_uv.
            const QSignalBlocker q1(radio_uv_original), q2(radio_uv_custom), q3(combo_proj_type);
            radio_uv_custom->setChecked(true);
            combo_proj_type->setCurrentText("Unwrap_uv");
        }
        set_mapping_groups_enabled(true);
        // The radio's signal was held back; the view follows it all the same, or a later type
        // would keep showing the model's own UVs.
        if (viewer->uv_source_mode != "Custom") viewer->set_uv_source("Custom");
        _apply_projection_type_ui_visibility("Unwrap_uv");
        emit_projection_change();
        return true;
    }
    _apply_projection_type_ui_visibility(combo_proj_type->currentText());
    // With the model's own UVs nothing is emitted, so the load leaves the stored projection record
    // alone.
    if (radio_uv_custom->isChecked()) emit_projection_change();
    return false;
}

void StagingWidget::reload_selected_model(const QString& status) {
    StagingHost* host = _main_window_ref();
    const Json* asset = selected_asset();
    if (!host || !asset) return;
    // Path and groups are copied before WaitStep pumps events, since a handler run there may
    // replace the product list and leave `asset` dangling.
    const QString model = QString::fromStdString(value_or(*asset, "obj_path", ""));
    const std::vector<std::string> groups = string_list(find_key(*asset, "selected_groups"));
    WaitStep wait(host, status);
    load_custom_model(model, groups);
}

}  // namespace brelvik
