// The window's side of the MASK DESIGNER page: its wiring, the window-wide shortcuts and which
// keys they leave to the focused widget, the two layout toggles, the canvas shortcuts (Ctrl+Z,
// Ctrl+D) and the compositor width. The shape and paint tools' handlers have files of their own.
#include "ui/app/busy_controller.h"
#include "ui/app/main_window.h"
#include "ui/canvas/canvas_shortcuts.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/studio/shader_studio.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>

namespace brelvik {

void BrelvikApp::_build_mask_designer_wiring() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    connect(md->color_list, &QListWidget::itemClicked, this, &BrelvikApp::on_color_selected);
    connect(md->color_list, &QListWidget::itemDoubleClicked, this, [this] { add_selection_to_group(); });
    connect(md->color_list, &QListWidget::itemSelectionChanged, this, &BrelvikApp::sync_preview_highlights);
    connect(md->element_tree, &QTreeWidget::itemSelectionChanged, this, &BrelvikApp::sync_element_highlights);
    connect(md->element_tree, &QTreeWidget::itemChanged, this, [this] { sync_element_highlights(); });
    connect(md->element_tree, &QTreeWidget::itemDoubleClicked, this, [this] { add_selection_to_group(); });
    connect(md->_advanced_group, &QGroupBox::toggled, this, &BrelvikApp::_on_advanced_toggled);
    connect(md->btn_add_selection, &QPushButton::clicked, this, [this] { add_selection_to_group(); });
    connect(md->btn_fullscreen, &QPushButton::clicked, this, &BrelvikApp::toggle_fullscreen_mask);

    InteractiveLabel* workspace = md->preview_label;
    connect(workspace, &InteractiveLabel::clicked_at, this, &BrelvikApp::on_preview_clicked);
    connect(workspace, &InteractiveLabel::selection_rect_changed, this, &BrelvikApp::on_marquee_select);
    connect(workspace, &InteractiveLabel::roi_changed, this, &BrelvikApp::on_group_roi_changed);
    connect(workspace, &InteractiveLabel::shape_selection_changed, this,
            &BrelvikApp::_on_shape_selection_changed);
    connect(md->btn_roi_mode, &QPushButton::clicked, this, &BrelvikApp::toggle_roi_mode);
    connect(md->btn_multi_roi, &QPushButton::clicked, this, &BrelvikApp::toggle_multi_roi_mode);
    connect(md->btn_save_roi, &QPushButton::clicked, this, [this] { save_roi(); });
    connect(md->btn_load_roi, &QPushButton::clicked, this, [this] { load_roi(); });
    connect(md->btn_reset_roi, &QPushButton::clicked, this, [this] { reset_roi(); });

    connect(md->active_asset_combo, &QComboBox::currentIndexChanged, this,
            &BrelvikApp::_on_mask_designer_asset_changed);
    connect(md->btn_dup_variant, &QPushButton::clicked, this, [this] { _duplicate_variant(); });
    connect(md->btn_ren_variant, &QPushButton::clicked, this, [this] { _rename_variant(); });
    connect(md->btn_del_variant, &QPushButton::clicked, this, [this] { _delete_variant(); });

    connect(md->group_list, &QTreeWidget::currentItemChanged, this,
            &BrelvikApp::on_group_current_item_changed);
    setup_tree_context_menu();
    connect(md->btn_add_group, &QPushButton::clicked, this, [this] { add_shader_group(); });
    connect(md->btn_rename_group, &QPushButton::clicked, this, [this] { rename_shader_group(); });
    connect(md->btn_del_group, &QPushButton::clicked, this, [this] { delete_shader_group(); });

    // Each row of swatches colours the canvas above it.
    InteractiveLabel* construction = md->group_preview_label;
    for (size_t i = 0; i < MaskDesignerPage::SWATCHES.size(); ++i) {
        const QString colour = MaskDesignerPage::SWATCHES[i].color;
        connect(md->workspace_swatches[i], &QPushButton::clicked, workspace,
                [workspace, colour] { workspace->set_bg(colour); });
        connect(md->construction_swatches[i], &QPushButton::clicked, construction,
                [construction, colour] { construction->set_bg(colour); });
    }
    construction->brush_wheel_step_callback = [this](int direction) {
        _mask_construction_brush_wheel(direction);
    };
    _build_shape_tool_wiring();
    _build_raster_tool_wiring();
}

void BrelvikApp::_build_mask_designer_shortcuts() {
    const auto make = [this](const QKeySequence& keys, auto&& handler) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    ui_.shortcut_enter = make(QKeySequence(Qt::Key_Return), [this] { add_selection_to_group(); });
    ui_.shortcut_enter2 = make(QKeySequence(Qt::Key_Enter), [this] { add_selection_to_group(); });
    ui_.shortcut_undo = make(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { _undo_shortcut_handler(); });
    ui_.shortcut_deselect =
        make(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { _deselect_shortcut_handler(); });
    ui_.shortcut_mc_erase =
        make(QKeySequence(Qt::Key_E), [this] { _shortcut_mask_construction_tool("erase"); });
    const auto arrow = [&](Qt::KeyboardModifiers modifiers, Qt::Key key, int dx, int dy) {
        return make(QKeySequence(modifiers | key), [this, dx, dy] { _move_shapes_pixels(dx, dy); });
    };
    ui_._sc_left = arrow(Qt::NoModifier, Qt::Key_Left, -1, 0);
    ui_._sc_right = arrow(Qt::NoModifier, Qt::Key_Right, 1, 0);
    ui_._sc_up = arrow(Qt::NoModifier, Qt::Key_Up, 0, -1);
    ui_._sc_down = arrow(Qt::NoModifier, Qt::Key_Down, 0, 1);
    ui_._sc_s_left = arrow(Qt::ShiftModifier, Qt::Key_Left, -10, 0);
    ui_._sc_s_right = arrow(Qt::ShiftModifier, Qt::Key_Right, 10, 0);
    ui_._sc_s_up = arrow(Qt::ShiftModifier, Qt::Key_Up, 0, -10);
    ui_._sc_s_down = arrow(Qt::ShiftModifier, Qt::Key_Down, 0, 10);
}

bool BrelvikApp::event(QEvent* event) {
    // A key that no focused widget claimed comes up to the window before the shortcut map sees it;
    // accepting it here hands it to the focused widget instead.
    if (event->type() == QEvent::ShortcutOverride &&
        _keeps_key_from_shortcuts(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QMainWindow::event(event);
}

bool BrelvikApp::_keeps_key_from_shortcuts(const QKeyEvent& k) const {
    const Qt::KeyboardModifiers modifiers = k.modifiers() & ~Qt::KeypadModifier;
    if (modifiers & ~Qt::ShiftModifier) return false;
    const int key = k.key();
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Qt gives Return and Up/Down to the window even while a field or spin box has the keyboard:
    // typing a name would add the selection to a group, and a spin box would not step.
    if ((arrow || enter) && is_text_input(QApplication::focusWidget())) return true;
    // The arrows and E move or paint what only MASK DESIGNER shows; on the other pages they belong
    // to the trees, lists and spin boxes there.
    const bool erase = key == Qt::Key_E && modifiers == Qt::NoModifier;
    return (arrow || erase) && ui_.main_tabs->currentWidget() != ui_.mask_designer_page;
}

// --- Layout toggles

void BrelvikApp::toggle_fullscreen_mask(bool checked) {
    MaskDesignerPage* md = ui_.mask_designer_page;
    for (QWidget* pane : {md->left_wrapper, md->right_wrapper, md->construction_wrapper})
        pane->setVisible(!checked);
    md->btn_fullscreen->setChecked(checked);
    md->btn_fullscreen->setText(checked ? QString::fromUtf8("🗗 Restaurer")
                                        : QString::fromUtf8("⛶ Fullscreen"));
}

void BrelvikApp::_on_advanced_toggled(bool checked) {
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->source_tabs->setVisible(checked);
    md->_advanced_group->setTitle(checked ? QString::fromUtf8("▾ ADVANCED  (ELEMENTS / INKS)")
                                          : QString::fromUtf8("▸ ADVANCED"));
}

// --- Canvas shortcuts

CanvasShortcutContext BrelvikApp::_canvas_shortcut_context() const {
    MaskDesignerPage* md = ui_.mask_designer_page;
    return CanvasShortcutContext::current(md->preview_label, md->group_preview_label,
                                          ui_.main_tabs->currentWidget() == md);
}

std::optional<std::string> BrelvikApp::_interactive_canvas_target() const {
    return _canvas_shortcut_context().target();
}

void BrelvikApp::_undo_shortcut_handler() { undo_shortcut(_canvas_shortcut_context()); }

void BrelvikApp::_deselect_shortcut_handler() { deselect_shortcut(_canvas_shortcut_context()); }

// The export resolution is the studio's choice; without it the compositor works at 2048.
int BrelvikApp::_mask_compositor_width() const {
    std::optional<QString> choice;
    if (ui_.shader_studio && ui_.shader_studio->res_combo)
        choice = ui_.shader_studio->res_combo->currentText();
    return mask_compositor_width(busy_->bulk_load_in_progress(), choice);
}

void BrelvikApp::_clear_selection() { ui_.mask_designer_page->group_preview_label->_clear_selection(); }

}  // namespace brelvik
