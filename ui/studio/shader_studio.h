#pragma once
// The SHADER STUDIO page: the layer stack of the product being edited (one row per layer, the base
// layer at the bottom) with its parameter panel and material preview, and the bookkeeping that keeps
// every product's materials and stack order in its record. The main window drives it; it never
// calls the main window. The page and its tree are built in shader_studio.cpp, the stack in
// shader_studio_stack.cpp, the document context and the preview masks in shader_studio_masks.cpp,
// the preview maps, the mesh hand-off and the environment bar in shader_studio_preview.cpp, the
// batch export and the host launch in shader_studio_export.cpp.
#include "core/base/json_io.h"
#include "core/export/batch_export.h"
#include "ui/studio/preview_maps.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace brelvik {

class AIExtractor;
class BKWorker;
class ColorExtractor;
class LayerItemWidget;
class MaskEntrySource;
class ShaderStudioViewerWidget;
class StandardMaterialPanel;

class ShaderStudioWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShaderStudioWidget(QWidget* parent = nullptr);
    ~ShaderStudioWidget() override;

    // Widgets the main window and the other studio parts reach by name.
    QComboBox* active_asset_combo = nullptr;
    StandardMaterialPanel* mat_panel = nullptr;
    QComboBox* res_combo = nullptr;
    QCheckBox* chk_flip_x = nullptr;
    QCheckBox* chk_smooth_normals = nullptr;
    QCheckBox* chk_sync_layers = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_lbl = nullptr;
    QPushButton* btn_export_univ = nullptr;
    QPushButton* btn_blender = nullptr;
    QPushButton* btn_c4d = nullptr;
    QPushButton* btn_houdini = nullptr;
    QPushButton* btn_generate_masks = nullptr;  // the main window connects and enables it
    ShaderStudioViewerWidget* viewer = nullptr;
    std::map<QString, QPushButton*> _hdri_btns;  // environment file name -> its preset button
    QPushButton* btn_load_hdri = nullptr;
    QSlider* _sl_hdri_int = nullptr;
    QSlider* _sl_hdri_rot = nullptr;
    QLabel* _lbl_hdri_int = nullptr;
    QLabel* _lbl_hdri_rot = nullptr;
    QVBoxLayout* _layers_layout = nullptr;  // the row list

    // Per-product state. Indexes name products of `_project_assets`; -1 names none.
    std::shared_ptr<Json> _project_assets;  // the window's list, shared and changed in place
    int _current_asset_idx = -1;
    int _layer_data_source_idx = -1;         // whose records `_layer_data` holds; guards every write-back
    Json _layer_data = Json::object();       // layer key -> LayerMaterial of the current product
    std::vector<std::string> _layers_order;  // top row first, "__base__" last
    std::map<std::string, LayerItemWidget*> _layer_items;
    std::map<std::string, QWidget*> _layer_containers;
    std::optional<std::string> _selected;
    QString _base_path;     // empty: none
    QString _obj_path;      // empty: none
    QString _preview_temp;  // empty: none
    int _res_val = 1024;
    bool _first_show = true;
    bool _force_mask_regeneration = false;
    int _last_shader_mask_asset_idx = -1;  // the main window's own field

    // The document context of the preview masks and the export.
    std::shared_ptr<AIExtractor> _extractor;
    std::shared_ptr<ColorExtractor> _color_extractor;
    std::optional<QRectF> _roi;
    QString _project_dir;  // empty: none
    std::vector<QRectF> _multi_rois;
    QPointer<QWidget> _staging_viewer_ref;     // the 3D view whose mesh was handed over last
    std::unique_ptr<BKWorker> _export_worker;  // the last export's worker

    // Seams the tests replace: the desktop's folder opener, and the scene export of one product
    // (empty: the real one); where the preview masks' entry renders come from (empty: the
    // analysers of the context); the folder of the preset environment maps.
    std::function<void(const QString& folder)> open_folder;
    SceneExporter scene_exporter;
    std::shared_ptr<MaskEntrySource> preview_mask_source;
    QString hdri_dir;  // resources_dir() + "/hdri"
    // The image cache of the preview maps and the stages of the last composition, for tests and
    // the benchmark.
    PreviewImageCache& preview_image_cache() { return *preview_images_; }
    PreviewMapTimings last_preview_timings;

    // Products and the stack
    void set_project_assets(std::shared_ptr<Json> assets);
    void on_asset_selected(int index, bool refresh_preview = true);
    void persist_current_asset_materials();
    void flush_materials_to_project_assets();
    void _sync_layers_order_across_assets();
    void _remove_layer(const std::string& key);
    // The products list lost the product at `index`: indexes that named it become -1, later ones
    // move down by one.
    void _on_products_removed(int index);
    // A new session: the (now empty) product list, no records, no order, no rows, and no mesh in
    // the material view.
    void clear_for_new_session();
    static std::string _key(const QString& row_text);
    void _add_layer_item(const std::string& key);
    QWidget* _wrap(LayerItemWidget* row, const std::string& key);
    void _highlight(const QString& text_or_key);
    void _rebuild_list();
    void _apply_saved_layers_order();
    void _persist_layers_order_to_asset();
    void _merge_mat_panel_into_layer_data();
    void _rebuild_layers_ui_from_data(bool refresh_preview = true);
    void _on_toggled(const QString& text, bool checked);
    void _on_selected(const QString& text);
    void _on_move_up(const QString& text);
    void _on_move_down(const QString& text);
    void _on_mat_changed();

    // Document context and preview masks. The product key names the cached files of one product
    // (the free function of core/base/product_key.h over the shared list).
    void set_context(std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> color_extractor,
                     std::optional<QRectF> roi, const Json& res_val = 2048, const QString& project_dir = {},
                     const std::optional<std::vector<QRectF>>& multi_rois = std::nullopt);
    void set_base_path(const QString& path);
    // `groups_data`: ShaderGroup records; `existing_mask_paths`: group name -> a known mask path.
    void set_groups(const Json& groups_data, const std::map<std::string, QString>& existing_mask_paths = {});
    void invalidate_preview_masks();
    bool _needs_mask_regeneration() const;
    void _generate_missing_masks();
    std::string _shader_asset_key(std::optional<int> index = std::nullopt) const;
    std::string _masks_context_key() const;

    // Preview maps, the mesh hand-off and the environment bar
    void _refresh_preview(int size = 1024);
    // `view`: a 3D view holding a mesh state (the staging view, or this studio's own view).
    void set_mesh_from_viewer(QWidget* view, std::optional<int> asset_index = std::nullopt, int retries = 0);
    bool apply_mesh_cache(const Json& mesh_data,
                          const std::optional<QString>& expected_obj_path = std::nullopt);
    void set_obj_path(const QString& path,
                      const std::optional<std::vector<std::string>>& selected_groups = std::nullopt);
    void _on_preset_hdri(const QString& file_name);
    void _on_load_hdri();
    void _on_hdri_changed();
    void _on_smooth_normals_toggled(bool checked);

    // Batch export and host launch
    void _on_export_clicked(const QString& target);
    bool _do_export(const QString& target);
    void _on_export_progress(const QString& message, int percent);
    void _on_export_done(const QVariant& result, const QString& batch_dir);
    void _on_export_error(const QString& message);
    void set_export_enabled(bool enabled);
    void _finish_export_ui(bool success = true);
    void _on_send_dcc(const QString& target);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_left_pane();
    QWidget* build_right_pane();
    QWidget* build_environment_bar();
    Json* current_asset();
    // The records are the current product's own: the one condition of every write into a product.
    bool records_are_current() const;
    QString export_output_dir() const;
    std::vector<ExportJob> gather_jobs(const QString& batch_dir);
    // The albedo the view shows after a mesh hand-off: the last preview map, else the base texture.
    void show_albedo_fallback();

    std::unique_ptr<ShaderStudioViewerWidget> detached_viewer_;  // platforms without OpenGL widgets

    // Masks and label decoded and resized for the preview maps, kept between compositions.
    std::unique_ptr<PreviewImageCache> preview_images_;
    // The mask generation pumps events before each group: what arrives meanwhile must neither
    // restart it nor let it write into another product's records.
    struct PendingGroups {
        Json groups;
        std::map<std::string, QString> known_paths;
        bool force = false;
    };
    bool generating_masks_ = false;
    std::optional<PendingGroups> pending_groups_;
    unsigned records_epoch_ = 0;  // changes whenever `_layer_data` starts to hold another product's records
    void align_groups(const Json& groups_data, const std::map<std::string, QString>& existing_mask_paths);
};

}  // namespace brelvik
