// The MASK DESIGNER page as far as the document open needs it: the ELEMENTS / INKS / COLORS tabs,
// the layer tree, the two canvases and the product choice. The page's full layout, its tools and
// its handlers join it with the Mask designer itself; the steps the open calls do nothing until then.
#include "ui/app/main_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brelvik {

void BrelvikApp::_build_mask_designer_page() {
    mask_designer_page = new QWidget(main_tabs);
    mask_designer_page->setObjectName("mask_designer_page");
    auto* page = new QHBoxLayout(mask_designer_page);
    page->setContentsMargins(10, 10, 10, 10);

    source_tabs = new QTabWidget(mask_designer_page);
    source_tabs->setObjectName("source_tabs");
    element_tree = new QWidget(source_tabs);
    element_tree->setObjectName("element_tree");
    color_list = new QListWidget(source_tabs);
    color_list->setObjectName("color_list");
    color_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    source_tabs->addTab(element_tree, "ELEMENTS");
    source_tabs->addTab(color_list, "INKS / COLORS");
    source_tabs->setMinimumWidth(300);
    page->addWidget(source_tabs);

    layer_tree = new QTreeWidget(mask_designer_page);
    layer_tree->setObjectName("layer_tree");
    layer_tree->setHeaderHidden(true);
    layer_tree->hide();

    preview_label = new QLabel(mask_designer_page);
    preview_label->setObjectName("preview_label");
    preview_label->setAlignment(Qt::AlignCenter);
    page->addWidget(preview_label, 1);

    auto* right = new QVBoxLayout();
    active_asset_combo = new QComboBox(mask_designer_page);
    active_asset_combo->setObjectName("active_asset_combo");
    right->addWidget(active_asset_combo);
    group_preview_label = new QLabel("Combined Mask", mask_designer_page);
    group_preview_label->setObjectName("group_preview_label");
    group_preview_label->setAlignment(Qt::AlignCenter);
    right->addWidget(group_preview_label, 1);
    page->addLayout(right);
}

// Die-cut snap guides arrive with the ROI editing.
int BrelvikApp::_apply_bk_cut_snap_rects() { return 0; }

// The ELEMENTS tree arrives with the element tree widget.
void BrelvikApp::_rebuild_element_tree() {}

// The mask-only Generate button's state arrives with the shader group panel.
void BrelvikApp::_update_generate_button() {}

// Group mask previews arrive with the Mask designer's compositor.
void BrelvikApp::update_group_preview(bool) {}

}  // namespace brelvik
