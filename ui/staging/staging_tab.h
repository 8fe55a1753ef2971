#pragma once
// The PREVIEW PROJECTION page: one product at a time in the staging 3D view, with the label or one
// shader group's mask as texture, and the controls of how the label is projected onto the model
// (UV source, type, axis, UV transform, the first panel of a box unwrap, Reset and Fit to Mesh).
// Every change is applied to the view at once and written into the product record, also into the
// other products on the same model file. The layout lives in staging_tab.cpp, the projection
// controls in staging_tab_projection.cpp, the products, textures and model loads in
// staging_tab_products.cpp.
#include "core/base/json_io.h"
#include "ui/gl/viewer_3d.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;

namespace brelvik {

class StagingHost;

// The height of the 2048-wide canvas the box-unwrap rectangles are measured on, for page 1 as
// rendered (its rotation included): int(2048 / aspect), 2048 without a page or for a page of no height.
int box_square_canvas_height(const std::optional<QSizeF>& page);
// The rectangles re-expressed in their bounding square on that canvas, in canvas order; the model's
// box remap reads them so.
std::vector<QRectF> rects_for_model_remap(const std::vector<QRectF>& rects,
                                          const std::optional<QSizeF>& page);

class StagingWidget : public QWidget {
    Q_OBJECT
public:
    explicit StagingWidget(QWidget* parent = nullptr);
    ~StagingWidget() override;

    std::shared_ptr<Json> _project_assets;  // the window's product list, shared in place
    USDViewerWidget* viewer = nullptr;
    std::optional<QString> source_preview_path;  // remembered; nothing here reads it
    double _scale_ratio = 1.0;                   // scale_u / scale_v kept while the lock is on
    bool _is_updating_scale = false;

    // Controls, under their object names.
    QSplitter* splitter = nullptr;
    QScrollArea* scroll_area = nullptr;
    QWidget* control_panel = nullptr;  // "ControlPanel"
    QGroupBox* target_group = nullptr;
    QComboBox* active_asset_combo = nullptr;
    QLabel* preview_layer_label = nullptr;
    QComboBox* preview_layer_combo = nullptr;
    QGroupBox* uv_source_group = nullptr;
    QButtonGroup* uv_source_buttons = nullptr;
    QRadioButton* radio_uv_original = nullptr;
    QRadioButton* radio_uv_custom = nullptr;
    QGroupBox* proj_group = nullptr;
    QComboBox* combo_proj_type = nullptr;
    QCheckBox* chk_planar_front_only = nullptr;
    QWidget* front_face_row = nullptr;
    QComboBox* spin_front_face = nullptr;  // a combo, as its items carry the panel offset
    QGroupBox* _adv_proj_group = nullptr;
    QLabel* lbl_axis = nullptr;
    QComboBox* combo_axis = nullptr;
    QGroupBox* trans_group = nullptr;
    QDoubleSpinBox* spin_scale_u = nullptr;
    QPushButton* btn_lock_ratio = nullptr;
    QDoubleSpinBox* spin_scale_v = nullptr;
    QDoubleSpinBox* spin_rotation = nullptr;
    QDoubleSpinBox* spin_off_x = nullptr;
    QDoubleSpinBox* spin_off_y = nullptr;
    QPushButton* btn_reset = nullptr;
    QPushButton* btn_fit = nullptr;

    // Products
    void set_project_assets(std::shared_ptr<Json> assets, bool load_mesh = true);
    void on_asset_selected(int index);
    void set_source_preview(const QString& path);
    // Without a path a file dialog asks for one. The box-unwrap rectangles of the workspace canvas
    // reach the view's remapper in their square; then the projection is emitted.
    void load_custom_model(const std::optional<QString>& path = std::nullopt,
                           const std::optional<std::vector<std::string>>& selected_groups = std::nullopt);
    void _on_preview_layer_changed(int index);
    StagingHost* _main_window_ref() const;

    // Projection controls
    void emit_projection_change();
    void _apply_projection_type_ui_visibility(const QString& type);
    void on_proj_type_changed(const QString& type);
    void _on_front_face_changed(int value);
    void on_uv_source_changed();
    void reset_projection_logic();
    void fit_projection_logic();
    void update_ui_from_projection(const Json& params);
    void _on_scale_u_changed(double value);
    void _on_scale_v_changed(double value);
    void _on_lock_ratio_toggled(bool checked);
    void _on_advanced_toggled(bool checked);

    // The record the controls show.
    Json projection_from_controls() const;

signals:
    void projection_changed(const Json& params);

private:
    void build_layout();
    void wire_controls();
    // The selected product, when the product combo's index names one.
    Json* selected_asset();
    void set_mapping_groups_enabled(bool custom);
    // The model of the selected product loaded again (a box remap with a new first panel),
    // under a wait cursor and with `status` shown meanwhile.
    void reload_selected_model(const QString& status);
    // load_custom_model; true when the box-unwrap rectangles went to the view.
    bool load_model(const std::optional<QString>& path,
                    const std::optional<std::vector<std::string>>& groups);

    std::unique_ptr<USDViewerWidget> detached_viewer_;  // where the platform has no OpenGL widgets
    bool rendering_preview_ = false;
    std::optional<int> preview_request_;  // a preview layer asked for while one was rendering
};

}  // namespace brelvik
