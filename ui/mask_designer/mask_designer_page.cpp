#include "ui/mask_designer/mask_designer_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brelvik {

MaskDesignerPage::MaskDesignerPage(QWidget* parent) : QWidget(parent) {
    setObjectName("mask_designer_page");
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);

    source_tabs = new QTabWidget(this);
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

    layer_tree = new QTreeWidget(this);
    layer_tree->setObjectName("layer_tree");
    layer_tree->setHeaderHidden(true);
    layer_tree->hide();

    preview_label = new QLabel(this);
    preview_label->setObjectName("preview_label");
    preview_label->setAlignment(Qt::AlignCenter);
    page->addWidget(preview_label, 1);

    auto* right = new QVBoxLayout();
    active_asset_combo = new QComboBox(this);
    active_asset_combo->setObjectName("active_asset_combo");
    right->addWidget(active_asset_combo);
    group_preview_label = new QLabel("Combined Mask", this);
    group_preview_label->setObjectName("group_preview_label");
    group_preview_label->setAlignment(Qt::AlignCenter);
    right->addWidget(group_preview_label, 1);
    page->addLayout(right);
}

QList<QWidget*> MaskDesignerPage::canvases() const { return {preview_label, group_preview_label}; }

}  // namespace brelvik
