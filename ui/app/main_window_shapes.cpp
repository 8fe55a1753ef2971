// The window's side of the vector shapes on the workspace: the shape tool bar's wiring, the tool
// switch, the Blur controls that follow the selection, and the arrow shortcuts that move the
// selected shapes.
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/shape_toolbar.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <algorithm>

namespace brelvik {

// Deleting and clearing go straight to the workspace; tool and fading changes pass through the
// window, which also sets the pointer, the status text or the selected shapes. Run this once only:
// a second run would double the connections, and with them the reactions.
void BrelvikApp::_build_shape_tool_wiring() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    InteractiveLabel* workspace = md->preview_label;
    ShapeToolbar* tools = md->shape_toolbar;
    connect(tools, &ShapeToolbar::tool_changed, this, &BrelvikApp::_on_shape_tool_changed);
    connect(tools, &ShapeToolbar::delete_selected, workspace, &InteractiveLabel::delete_selected_shapes);
    connect(tools, &ShapeToolbar::clear_shapes, workspace, &InteractiveLabel::clear_all_shapes);
    connect(tools, &ShapeToolbar::fading_changed, this, &BrelvikApp::_on_shape_fading_changed);
}

void BrelvikApp::_on_shape_tool_changed(const QString& tool) {
    InteractiveLabel* workspace = ui_.mask_designer_page->preview_label;
    workspace->shape_tool = tool;
    // The polygon under construction stays in the list, open.
    if (tool != "polygon") workspace->_active_polygon = nullptr;
    workspace->setCursor(tool == "select" ? Qt::ArrowCursor : Qt::CrossCursor);
    if (tool == "select")
        _show_status("Shape tool: Select / Move");
    else if (tool == "rect")
        _show_status("Shape tool: Draw a rectangle mask");
    else if (tool == "ellipse")
        _show_status("Shape tool: Draw an ellipse mask");
    else if (tool == "polygon")
        _show_status("Shape tool: Click to add points, click near first point to close");
    workspace->update();
}

// The tool bar can show one fading value, so the control is enabled only for exactly one selected
// shape. With none selected, or two that may differ, it is disabled and set to 0.
void BrelvikApp::_on_shape_selection_changed() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    const auto& shapes = md->preview_label->shapes;
    const auto selected =
        std::count_if(shapes.begin(), shapes.end(), [](const auto& s) { return s->selected; });
    if (selected == 1) {
        const auto it = std::find_if(shapes.begin(), shapes.end(), [](const auto& s) { return s->selected; });
        md->shape_toolbar->set_fading_enabled(true);
        md->shape_toolbar->set_fading((*it)->fading);
    } else {
        md->shape_toolbar->set_fading_enabled(false);
        md->shape_toolbar->set_fading(0);
    }
}

// Writes the value into every selected shape, without the single-selection test of
// _on_shape_selection_changed, then repaints.
void BrelvikApp::_on_shape_fading_changed(double fading) {
    InteractiveLabel* workspace = ui_.mask_designer_page->preview_label;
    for (auto& s : workspace->shapes)
        if (s->selected) s->fading = fading;
    workspace->update();
}

void BrelvikApp::_move_shapes_pixels(int dx, int dy) {
    InteractiveLabel* workspace = ui_.mask_designer_page->preview_label;
    const QSize s = workspace->image_size();
    // QSize::isEmpty is true when either side is zero or less, so neither division below can have
    // a zero divisor.
    if (s.isEmpty()) return;
    // The move is given as fractions of the image: 5 px to the right on a 1000 px wide image is
    // 0.005. Without the casts to double, the integer division would give 0.
    workspace->move_selected_shapes(double(dx) / s.width(), double(dy) / s.height());
}

}  // namespace brelvik
