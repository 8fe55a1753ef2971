// The SHADER GROUPS panel: groups and their entries. The buttons, the Return keys and the context
// menu are wired; what they do arrives with the group panel.
#include "ui/app/main_window.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QTreeWidget>

namespace brelvik {

void BrelvikApp::add_selection_to_group() {}
void BrelvikApp::add_shader_group() {}
void BrelvikApp::rename_shader_group() {}
void BrelvikApp::delete_shader_group() {}

void BrelvikApp::setup_tree_context_menu() {
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &BrelvikApp::on_tree_context_menu);
}

void BrelvikApp::on_tree_context_menu(const QPoint&) {}

}  // namespace brelvik
