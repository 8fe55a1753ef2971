#pragma once
// The MASK DESIGNER page: four panes in a splitter (ELEMENTS / INKS in the ADVANCED box; the
// interactive workspace with its ROI row; the product, its thumbnail and the SHADER GROUPS tree;
// MASK CONSTRUCTION), under the names the window's handlers use. The page only builds and lays
// out its widgets; the window connects them to its handlers.
#include "ui/mask_designer/element_tree.h"

#include <QWidget>

#include <array>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

namespace brelvik {

class InteractiveLabel;
class ProductThumbnailView;
class RasterToolbar;
class ShapeToolbar;

class MaskDesignerPage : public QWidget {
    Q_OBJECT
public:
    explicit MaskDesignerPage(QWidget* parent = nullptr);

    // One round background swatch: its colour and its tooltip.
    struct Swatch {
        const char* color;
        const char* tooltip;
    };
    static constexpr std::array<Swatch, 3> SWATCHES = {{{"#000", "Black Background"},
                                                        {"#333", "Dark Gray Background"},
                                                        {"#CCC", "Light Background (Checks)"}}};

    QSplitter* splitter = nullptr;
    QWidget* left_wrapper = nullptr;
    QWidget* center_wrapper = nullptr;
    QWidget* right_wrapper = nullptr;
    QWidget* construction_wrapper = nullptr;

    // Left pane
    QGroupBox* _advanced_group = nullptr;
    QTabWidget* source_tabs = nullptr;  // "ELEMENTS", "INKS / COLORS"
    ElementTreeWidget* element_tree = nullptr;
    QListWidget* color_list = nullptr;
    QTreeWidget* layer_tree = nullptr;  // filled by every load, placed in no layout

    // Centre pane
    QPushButton* btn_fullscreen = nullptr;
    QLabel* zoom_info = nullptr;
    ShapeToolbar* shape_toolbar = nullptr;
    InteractiveLabel* preview_label = nullptr;  // the workspace canvas
    QPushButton* btn_roi_mode = nullptr;
    QPushButton* btn_multi_roi = nullptr;
    QPushButton* btn_save_roi = nullptr;
    QPushButton* btn_load_roi = nullptr;
    QPushButton* btn_reset_roi = nullptr;
    std::array<QPushButton*, 3> workspace_swatches{};

    // Right pane
    QComboBox* active_asset_combo = nullptr;
    QPushButton* btn_dup_variant = nullptr;
    QPushButton* btn_ren_variant = nullptr;
    QPushButton* btn_del_variant = nullptr;
    QWidget* _3d_preview_container = nullptr;
    ProductThumbnailView* _3d_preview_ogl = nullptr;  // the product thumbnail, or its fallback label
    QTreeWidget* group_list = nullptr;                // the SHADER GROUPS tree
    QPushButton* btn_add_selection = nullptr;
    QPushButton* btn_add_group = nullptr;
    QPushButton* btn_rename_group = nullptr;
    QPushButton* btn_del_group = nullptr;

    // Construction pane
    RasterToolbar* raster_toolbar = nullptr;
    QFrame* group_preview_frame = nullptr;
    QVBoxLayout* group_preview_layout = nullptr;
    InteractiveLabel* group_preview_label = nullptr;  // MASK CONSTRUCTION
    std::array<QPushButton*, 3> construction_swatches{};

    // The canvases that stop repainting while the window is busy.
    QList<QWidget*> canvases() const;

private:
    QWidget* _build_left_pane();
    QWidget* _build_center_pane();
    QWidget* _build_right_pane();
    QWidget* _build_construction_pane();
};

}  // namespace brelvik
