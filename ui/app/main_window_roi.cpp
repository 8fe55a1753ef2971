// The window's ROI controls: the two editing modes, named ROIs, the reset, the ROI that the
// workspace canvas reports (kept as `global_roi` and on the selected group), the die-cut snap
// rectangles of the open document and the crop of full-page canvases.
#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/mask/box_unwrap.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/coalesced_refresh.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace brelvik {

namespace {

constexpr double MIN_CUT_SIZE = 0.5;  // points: a cut path must be wider and taller than this

// The bounds a die-cut path spans: its rectangle, else the points of its lines, rectangles and curves.
std::optional<Rect> cut_bounds(const PageDrawing& d) {
    if (d.rect.width() > MIN_CUT_SIZE && d.rect.height() > MIN_CUT_SIZE) return d.rect;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    const auto take = [&](const Point& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
        any = true;
    };
    for (const PathItem& item : d.items) {
        switch (item.kind) {
            case PathItem::Line:
            case PathItem::RectItem:
                take(item.p[0]);
                take(item.p[1]);
                break;
            case PathItem::CurveItem:
                for (const Point& p : item.p) take(p);
                break;
            case PathItem::QuadItem:
                break;
        }
    }
    if (!any || !(x1 - x0 > MIN_CUT_SIZE && y1 - y0 > MIN_CUT_SIZE)) return std::nullopt;
    return Rect{x0, y0, x1, y1};
}

}  // namespace

// --- Modes

void BrelvikApp::toggle_roi_mode(bool checked) {
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->preview_label->set_roi_mode(checked);
    if (checked) {
        _show_status("ROI Mode: Draw a green rectangle on the Interactive Workspace to define export crop.");
        if (md->btn_multi_roi->isChecked()) {
            md->btn_multi_roi->setChecked(false);
            md->preview_label->set_multi_roi_mode(false);
        }
    } else {
        _show_status("ROI Mode Disabled.");
    }
}

void BrelvikApp::toggle_multi_roi_mode(bool checked) {
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->preview_label->set_roi_mode(checked);
    md->preview_label->set_multi_roi_mode(checked);
    if (checked) {
        _show_status("Box Unwrap Mode: Draw multiple magnetic rectangles to fit packaging faces.");
        md->btn_roi_mode->setChecked(false);  // its slot does not run: editing stays on
    } else {
        // The faces stay; they are drawn grey and still crop the previews.
        _show_status("Box Unwrap Mode Disabled.");
    }
}

// --- Named ROIs

void BrelvikApp::save_roi() {
    const std::optional<QRectF> roi = ui_.mask_designer_page->preview_label->roi_rect;
    if (!roi) {
        _show_status("No active ROI to save.");
        return;
    }
    const std::optional<QString> name = ask_styled_text(this, "Save ROI", "Name for this ROI:");
    if (!name || name->isEmpty()) return;
    const NormRect rect{roi->x(), roi->y(), roi->width(), roi->height()};
    auto& saved = state_.saved_rois;
    const auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& e) { return e.first == *name; });
    if (it != saved.end())
        it->second = rect;  // an existing name keeps its place
    else
        saved.emplace_back(*name, rect);
    _show_status("ROI saved as '" + *name + "'");
}

void BrelvikApp::load_roi() {
    if (state_.saved_rois.empty()) {
        _show_status("No saved ROIs available.");
        return;
    }
    // A copy: the menu's event loop may run anything, also another save.
    const auto saved = state_.saved_rois;
    QPushButton* button = ui_.mask_designer_page->btn_load_roi;
    QMenu menu(this);
    menu.setStyleSheet(
        "QMenu { background-color: #222; color: white; border: 1px solid #444; }\n"
        "QMenu::item { padding: 5px 20px; }\n"
        "QMenu::item:selected { background-color: #00A3FF; }");
    for (size_t i = 0; i < saved.size(); ++i) menu.addAction(saved[i].first)->setData(static_cast<int>(i));
    const QAction* chosen = exec_popup_menu(menu, button->mapToGlobal(QPoint(0, button->height())));
    if (!chosen) return;
    const int index = chosen->data().toInt();
    if (index >= 0 && index < static_cast<int>(saved.size()))
        _apply_saved_roi(saved[static_cast<size_t>(index)].second);
}

void BrelvikApp::_apply_saved_roi(const NormRect& rect) {
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->preview_label->set_roi_rect(to_qrect(rect));
    state_.global_roi = rect;
    _roi_preview_refresh->request();
    md->btn_roi_mode->setChecked(true);
    toggle_roi_mode(true);
}

void BrelvikApp::reset_roi() {
    state_.global_roi.reset();
    ui_.mask_designer_page->preview_label->set_roi_rect(std::nullopt);
    if (QTreeWidgetItem* group = _selected_group_item()) {
        Json record = tree_item_record(group);
        record.erase("roi_rect");
        set_tree_item_record(group, record);
    }
    // The box-unwrap faces stay and keep cropping to their square.
    _show_status("ROI Reset. Export will use full page.");
    _roi_preview_refresh->request();
}

void BrelvikApp::on_group_roi_changed(const QRectF& rect) {
    std::optional<NormRect> roi;
    if (rect.width() > 0 && rect.height() > 0)
        roi = NormRect{rect.x(), rect.y(), rect.width(), rect.height()};
    bool changed = roi != state_.global_roi;
    state_.global_roi = roi;
    _show_status(roi ? "ROI Updated (Global)" : "ROI Cleared (Global)");
    QTreeWidgetItem* group = _selected_group_item();
    if (!group) return;
    Json record = tree_item_record(group);
    const Json before = record.value("roi_rect", Json());
    if (roi)
        record["roi_rect"] = roi_record(*roi);
    else
        record.erase("roi_rect");
    changed = changed || record.value("roi_rect", Json()) != before;
    set_tree_item_record(group, record);
    // A drag reports every move, and a preview pumps events: one refresh at a time, again at its
    // end when the ROI moved meanwhile.
    if (changed) _roi_preview_refresh->request();
}

QTreeWidgetItem* BrelvikApp::_selected_group_item() const {
    const QList<QTreeWidgetItem*> selected = ui_.mask_designer_page->group_list->selectedItems();
    return selected.isEmpty() ? nullptr : group_row(selected.first());
}

QRect BrelvikApp::_full_page_crop(int width, int height) const {
    std::optional<QRectF> roi;
    if (state_.global_roi)
        roi = to_qrect(*state_.global_roi);
    else if (QTreeWidgetItem* group = _selected_group_item())
        roi = norm_rect_from_json(tree_item_record(group).value("roi_rect", Json()));
    return full_page_crop(ui_.mask_designer_page->preview_label->multi_roi_rects, roi, width, height);
}

// --- Die-cut snap rectangles

std::vector<QRectF> BrelvikApp::_build_bk_cut_snap_rects(
    const std::vector<std::pair<std::string, const ColorEntry*>>& colors,
    const std::vector<ElementRecord>& elements, const Rect& page_rect, int max_guides) {
    const double pw = page_rect.width() > 0 ? page_rect.width() : 1.0;
    const double ph = page_rect.height() > 0 ? page_rect.height() : 1.0;
    const auto cut = std::find_if(colors.begin(), colors.end(),
                                  [](const auto& entry) { return entry.first == "BK_CUT" && entry.second; });
    if (cut == colors.end()) return {};
    const std::vector<size_t>& items = cut->second->items;
    std::vector<QRectF> rects;
    rects.reserve(items.size());
    for (size_t index : items) {
        if (index >= elements.size() || elements[index].type != "path") continue;
        if (const auto b = cut_bounds(elements[index].draw_cmd))
            // Page coordinates as rendered, so the rectangles lie on the preview at any /Rotate.
            rects.emplace_back((b->x0 - page_rect.x0) / pw, (b->y0 - page_rect.y0) / ph, b->width() / pw,
                               b->height() / ph);
    }
    const size_t cap = static_cast<size_t>(std::max(1, max_guides));
    const std::string paths = std::to_string(items.size());
    if (rects.size() > cap) {
        rects = thin_snap_rects(rects, cap);
        console_tagged("BK_CUT", "Snap guides capped: " + paths + " paths → " + std::to_string(rects.size()) +
                                     " guides");
    } else {
        console_tagged("BK_CUT", paths + " cut paths → " + std::to_string(rects.size()) + " snap guides");
    }
    return rects;
}

int BrelvikApp::_apply_bk_cut_snap_rects() {
    std::vector<QRectF> rects;
    if (const std::shared_ptr<ColorExtractor>& colours = color_extractor()) {
        // An export may read the same records on its own thread.
        auto lock = colours->doc->lock();
        rects =
            _build_bk_cut_snap_rects(colours->get_colors(), colours->elements, colours->doc->page1().rect);
    }
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->preview_label->set_snap_lines(rects);
    md->group_preview_label->set_snap_lines(rects);
    return static_cast<int>(rects.size());
}

}  // namespace brelvik
