// Picking on the workspace: clicks and rubber bands select inks in the ink list or elements in
// the ELEMENTS tree, whichever page of the ADVANCED box is current (also while the box is closed),
// and the selection is shown as highlight boxes on the canvas. An ink chosen in the list shows its
// mask on the workspace.
#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/base/digest.h"
#include "core/base/user_paths.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace brelvik {

namespace {

// Ink highlights stop one box after this many, so an ink of thousands of paths stays responsive.
constexpr size_t MAX_INK_BOXES = 3000;
// A rubber band leaves out elements larger than half the page, or ten times larger than itself.
constexpr double MAX_PAGE_SHARE = 0.5;
constexpr double MAX_BAND_FACTOR = 10.0;

bool ink_mode(const MaskDesignerPage* md) { return md->source_tabs->currentWidget() == md->color_list; }

// Page 1's rectangle as the canvas shows it: normalised points map onto it.
struct PageFrame {
    double x0 = 0, y0 = 0, w = 1, h = 1;
    Point point(double nx, double ny) const { return {x0 + nx * w, y0 + ny * h}; }
    NormBox box(const Rect& r) const {
        return {(r.x0 - x0) / w, (r.y0 - y0) / h, (r.x1 - x0) / w, (r.y1 - y0) / h};
    }
};

PageFrame page_frame(const ColorExtractor& colours) {
    const Rect r = colours.doc->page1().rect;
    PageFrame f;
    f.x0 = r.x0;
    f.y0 = r.y0;
    f.w = r.width() > 0 ? r.width() : 1.0;
    f.h = r.height() > 0 ? r.height() : 1.0;
    return f;
}

// What a rubber band measures an element by: a path's drawing rectangle, a text's span; images
// have no measure.
std::optional<double> band_measure(const ElementRecord& r) {
    if (r.type == "path") return r.draw_cmd.rect.area();
    if (r.type == "text") return r.span.bbox.area();
    return std::nullopt;
}

// The raw drawing bounds an ink's highlight shows; none for images.
std::optional<Rect> ink_box(const ElementRecord& r) {
    if (r.type == "path") return r.draw_cmd.rect;
    if (r.type == "text") return r.span.bbox;
    return std::nullopt;
}

QListWidgetItem* ink_item(const QListWidget* list, const QString& key) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == key) return list->item(i);
    return nullptr;
}

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// --- The ELEMENTS tree after a load

void BrelvikApp::_rebuild_element_tree() {
    try {
        ui_.mask_designer_page->element_tree->populate_from_extractor(color_extractor().get());
    } catch (const std::exception& e) {
        console_line(std::string("[Load] Element tree failed: ") + e.what());
    }
    // The rebuild drops the selection without a signal: boxes of the rows it replaced must go.
    sync_element_highlights();
}

// --- Clicks

void BrelvikApp::on_preview_clicked(double norm_x, double norm_y, bool is_ctrl, bool is_shift) {
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    if (!colours) return;
    MaskDesignerPage* md = ui_.mask_designer_page;
    const Point p = page_frame(*colours).point(norm_x, norm_y);
    const ElementRecord* hit = colours->get_color_at(p.x, p.y);

    if (ink_mode(md)) {
        QListWidget* list = md->color_list;
        if (!hit) {
            if (!is_ctrl && !is_shift) {
                list->clearSelection();
                md->preview_label->clear_highlight();
            }
            _show_status("No color found at cursor.");
            return;
        }
        const QString key = QString::fromStdString(hit->color_key);
        _show_status("Picked Ink: " + key);
        if (QListWidgetItem* item = ink_item(list, key)) {
            if (!is_ctrl && !is_shift) list->clearSelection();
            item->setSelected(true);  // Ctrl adds; it never toggles an ink off
            list->scrollToItem(item);
        }
        return;
    }

    ElementTreeWidget* tree = md->element_tree;
    if (!hit) {
        if (is_ctrl || is_shift) return;
        {
            const QSignalBlocker quiet(tree);
            tree->clearSelection();
        }
        sync_element_highlights();
        _show_status("No element found at cursor.");
        return;
    }
    _show_status("Picked Element: " + QString::fromStdString(hit->id) + " (" +
                 QString::fromStdString(hit->color_key) + ")");
    QTreeWidgetItem* item = tree->find_element_item(QString::fromStdString(hit->id));
    if (!item) return;
    if (is_shift) {
        select_color_group_elements(ElementTreeWidget::item_color_key(item), !is_ctrl);  // syncs
        tree->scrollToItem(item);
        return;
    }
    {
        // One sync below instead of one per selection change.
        const QSignalBlocker quiet(tree);
        if (is_ctrl) {
            item->setSelected(!item->isSelected());
        } else {
            tree->clearSelection();
            item->setSelected(true);
        }
    }
    tree->scrollToItem(item);
    sync_element_highlights();
}

// --- Rubber bands

void BrelvikApp::on_marquee_select(double nx1, double ny1, double nx2, double ny2, bool is_ctrl,
                                   bool is_shift) {
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    if (!colours) return;
    MaskDesignerPage* md = ui_.mask_designer_page;
    const PageFrame frame = page_frame(*colours);
    const Point a = frame.point(std::min(nx1, nx2), std::min(ny1, ny2));
    const Point b = frame.point(std::max(nx1, nx2), std::max(ny1, ny2));
    const double band_area = (b.x - a.x) * (b.y - a.y);
    const double page_area = frame.w * frame.h;
    const auto too_large = [&](double area) {
        return area > MAX_PAGE_SHARE * page_area || (band_area > 0 && area > MAX_BAND_FACTOR * band_area);
    };
    const std::vector<const ElementRecord*> met = colours->get_elements_in_rect(a.x, a.y, b.x, b.y);
    const bool replace = !is_ctrl && !is_shift;

    if (ink_mode(md)) {
        std::unordered_set<std::string> keys;
        for (const ElementRecord* r : met) {
            const std::optional<double> area = band_measure(*r);
            if (area && too_large(*area)) continue;
            keys.insert(r->color_key);
        }
        QListWidget* list = md->color_list;
        {
            const QSignalBlocker quiet(list);
            if (replace) list->clearSelection();
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                if (keys.count(item->data(Qt::UserRole).toString().toStdString()))
                    item->setSelected(!is_ctrl);
            }
        }
        sync_preview_highlights();
        return;
    }

    std::unordered_set<std::string> ids;
    for (const ElementRecord* r : met) {
        if (r->type != "path" && r->type != "text") continue;  // a band never picks images
        const std::optional<double> area = band_measure(*r);
        if (area && too_large(*area)) continue;
        ids.insert(r->id);
    }
    ElementTreeWidget* tree = md->element_tree;
    {
        const QSignalBlocker quiet(tree);
        if (replace) tree->clearSelection();
        std::vector<QTreeWidgetItem*> rows;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            bool any = false;
            for (int c = 0; c < group->childCount(); ++c) {
                QTreeWidgetItem* child = group->child(c);
                if (!ids.count(ElementTreeWidget::item_element_id(child).toStdString())) continue;
                rows.push_back(child);
                any = true;
            }
            if (any) group->setExpanded(true);
        }
        tree->set_items_selected(rows, !is_ctrl);
    }
    sync_element_highlights();
}

// --- Highlights

void BrelvikApp::sync_preview_highlights() {
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    MaskDesignerPage* md = ui_.mask_designer_page;
    if (!colours || !ink_mode(md)) return;
    const QList<QListWidgetItem*> selected = md->color_list->selectedItems();
    if (selected.isEmpty()) {
        md->preview_label->clear_highlight();
        return;
    }
    const PageFrame frame = page_frame(*colours);
    std::vector<NormBox> boxes;
    for (const QListWidgetItem* item : selected) {
        const ColorEntry* entry = colours->colors.find(item->data(Qt::UserRole).toString().toStdString());
        if (!entry) continue;
        for (size_t index : entry->items) {
            if (index >= colours->elements.size()) continue;
            if (const std::optional<Rect> r = ink_box(colours->elements[index]))
                boxes.push_back(frame.box(*r));
            if (boxes.size() > MAX_INK_BOXES) break;
        }
        if (boxes.size() > MAX_INK_BOXES) break;
    }
    md->preview_label->set_highlights(std::move(boxes));
}

void BrelvikApp::sync_element_highlights() {
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    MaskDesignerPage* md = ui_.mask_designer_page;
    if (!colours || ink_mode(md)) return;
    const std::vector<std::string> ids = md->element_tree->get_selected_element_ids();
    if (ids.empty()) {
        md->preview_label->clear_highlight();
        return;
    }
    const PageFrame frame = page_frame(*colours);
    std::vector<NormBox> boxes;
    boxes.reserve(ids.size());
    for (const std::string& id : ids) {
        const ElementRecord* r = colours->get_element_by_id(id);
        if (!r) continue;
        if (const std::optional<Rect> b = ColorExtractor::get_effective_rect(*r))
            boxes.push_back(frame.box(*b));
    }
    md->preview_label->set_highlights(std::move(boxes));
    _show_status("Selected " + QString::number(ids.size()) + " elements");
}

void BrelvikApp::select_color_group_elements(const QString& color_key, bool clear_others) {
    if (!color_extractor()) return;
    ElementTreeWidget* tree = ui_.mask_designer_page->element_tree;
    {
        const QSignalBlocker quiet(tree);
        if (clear_others) tree->clearSelection();
        std::vector<QTreeWidgetItem*> rows;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            bool any = false;
            for (int c = 0; c < group->childCount(); ++c) {
                QTreeWidgetItem* child = group->child(c);
                if (ElementTreeWidget::item_color_key(child) != color_key ||
                    ElementTreeWidget::item_element_id(child).isEmpty())
                    continue;
                rows.push_back(child);
                any = true;
            }
            if (any) group->setExpanded(true);
        }
        tree->set_items_selected(rows, true);
    }
    sync_element_highlights();
}

// --- An ink's mask on the workspace

void BrelvikApp::on_color_selected(QListWidgetItem* item) {
    const std::shared_ptr<ColorExtractor>& colours = color_extractor();
    if (!colours || !item) return;
    const QString key = item->data(Qt::UserRole).toString();
    _show_status("Rendering " + key + "...");
    try {
        // The group previews write the same names into the same private folder, at their own
        // resolution; whichever file exists is shown.
        const QString file =
            QDir(private_temp_dir("Brelvik_Preview")).filePath("color_" + md5_hex(key.toUtf8()) + ".png");
        if (!QFileInfo::exists(file)) {
            const WaitCursor wait;
            if (!colours->export_color_mask(key.toStdString(), file)) {
                // The renderer reports no reason beyond the console; the status must not stay on
                // "Rendering".
                _show_status("Error rendering color: the mask of " + key + " could not be rendered or saved");
                return;
            }
        }
        if (!QFileInfo::exists(file)) return;
        const QPixmap picture(file);
        if (picture.isNull()) {
            _show_status("Error rendering color: cannot read " + file);
            return;
        }
        ui_.mask_designer_page->preview_label->setPixmap(picture);
        _show_status("Showing " + key);
    } catch (const std::exception& e) {
        _show_status(QString("Error rendering color: ") + e.what());
    }
}

}  // namespace brelvik
