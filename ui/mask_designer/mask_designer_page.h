#pragma once
// The MASK DESIGNER page: its widgets under the names the window's handlers use. As far as it is
// built yet: the ELEMENTS / INKS / COLORS tabs, the layer tree (filled by every load, placed in no
// layout), the two canvases, the product choice and the shader group tree.
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QTreeWidget;

namespace brelvik {

class MaskDesignerPage : public QWidget {
    Q_OBJECT
public:
    explicit MaskDesignerPage(QWidget* parent = nullptr);

    QTabWidget* source_tabs = nullptr;  // "ELEMENTS", "INKS / COLORS"
    QWidget* element_tree = nullptr;
    QListWidget* color_list = nullptr;
    QTreeWidget* layer_tree = nullptr;
    QLabel* preview_label = nullptr;  // the workspace canvas
    QLabel* group_preview_label = nullptr;  // MASK CONSTRUCTION
    QComboBox* active_asset_combo = nullptr;
    QTreeWidget* group_list = nullptr;  // the SHADER GROUPS tree

    // The canvases that stop repainting while the window is busy.
    QList<QWidget*> canvases() const;
};

}  // namespace brelvik
