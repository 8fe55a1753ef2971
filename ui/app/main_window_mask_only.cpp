// "Generate Textures mask only": every product's base colour texture and group masks written into
// the project's "Textures" folder, which is opened at the end. The run is synchronous and pumps
// events between files, so it refuses to start again while it runs, and works on a copy of the
// products with analysers of its own.
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/base/user_paths.h"
#include "core/export/mask_only_export.h"
#include "core/image/export_resolution.h"
#include "core/mask/box_unwrap.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/graphics_blur.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QTreeWidget>

#include <exception>

namespace brelvik {

namespace {

// Resets a flag at the end of the scope, however it ends.
class Running {
public:
    explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
    ~Running() { flag_ = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& flag_;
};

// Cylindrical: the product's own projection type when it has one, else the projection tab's choice.
bool is_cylindrical(const Json& product, const QString& tab_choice) {
    const Json* params = find_key(product, "projection_params");
    if (params && params->is_object())
        if (const Json* type = find_key(*params, "type"); type && type->is_string())
            return type->get<std::string>() == "Cylindrical";
    return tab_choice == "Cylindrical";
}

}  // namespace

QString BrelvikApp::_projection_type_choice() const {
    // The PREVIEW PROJECTION tab's type choice arrives with that tab's controls.
    const auto* combo = ui_.staging_tab ? ui_.staging_tab->findChild<QComboBox*>("combo_proj_type") : nullptr;
    return combo ? combo->currentText() : QString();
}

void BrelvikApp::on_generate_clicked() {
    if (_generating_masks) return;
    const Running running(_generating_masks);
    MaskDesignerPage* md = ui_.mask_designer_page;

    // 1. The current group keeps what was painted on it.
    if (QTreeWidgetItem* current = md->group_list->currentItem()) _save_raster_to_group(current);

    // 2. Analysers of its own: a load started meanwhile replaces the window's, not these.
    const std::shared_ptr<AIExtractor> extractor = current_extractor();
    const std::shared_ptr<ColorExtractor> colors = color_extractor();
    if (!extractor || !colors) {
        _show_status("Error: No file loaded.");
        return;
    }

    // 3. The output folder.
    const QString textures = QDir(_project_folder()).filePath("Textures");
    if (!QDir().mkpath(textures)) {
        log_debug("Failed to export: cannot create the folder " + textures);
        _show_status("Export encountered an error. Check logs.");
        return;
    }
    BusyLevel busy(busy_, "Generating textures...", false);
    busy_->set_progress(0, "Generating textures...");

    QString status = "Generating textures...";
    QString where;
    try {
        // 5. The editing state goes into the active product; the run then works on a copy.
        Json tree_groups = Json::array();
        for (int i = 0; i < md->group_list->topLevelItemCount(); ++i)
            tree_groups.push_back(tree_item_record(md->group_list->topLevelItem(i)));
        const int active = _active_asset_index();
        if (active >= 0) {
            Json& product = products_->at(active);
            product["roi"] = roi_record(state_.global_roi);
            product["shader_groups"] = tree_groups;
        }
        Json products = products_->products();
        if (!products.is_array() || products.empty()) {
            Json only = Json::object();
            only["name"] = "";
            only["roi"] = roi_record(state_.global_roi);
            only["shader_groups"] = tree_groups;
            products = Json::array({only});
        }

        MaskOnlyInput input;
        input.textures_dir = textures;
        input.work_dir = private_temp_dir("Brelvik_Preview");
        input.res_val = normalize_export_resolution(ui_.shader_studio->res_combo->currentText());
        input.box_rects = md->preview_label->multi_roi_rects;
        input.blur_hook = scene_blur_hook();
        const QString tab_choice = _projection_type_choice();
        for (const Json& p : products) {
            if (!p.is_object()) continue;
            MaskOnlyProduct product;
            product.name = value_or(p, "name", "");
            product.roi = norm_rect_from_json(p.value("roi", Json()));
            product.cylindrical = is_cylindrical(p, tab_choice);
            const Json* groups = find_key(p, "shader_groups");
            product.groups = groups && groups->is_array() ? *groups : Json::array();
            input.products.push_back(std::move(product));
        }

        MaskOnlyCallbacks cb;
        cb.status = [&](const QString& text) {
            status = text;
            where = text;
            _show_status(text);
        };
        cb.progress = [&](int percent) { busy_->set_progress(percent, status); };
        cb.pump = [] { QCoreApplication::processEvents(); };
        cb.log = [this](const QString& line) { log_debug(line); };
        write_mask_only_textures(*extractor, *colors, input, cb);
        busy.end("Done! Files exported to: " + textures);
    } catch (const std::exception& e) {
        log_debug("Failed to export: " + QString::fromUtf8(e.what()));
        if (!where.isEmpty()) log_debug("  at: " + where);
        busy.end("Export encountered an error. Check logs.");
    }
    // 9. The folder is opened after a failure too.
    open_folder_in_browser(textures);
}

}  // namespace brelvik
