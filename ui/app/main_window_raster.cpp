// The window's side of the painted masks on MASK CONSTRUCTION: the raster tool bar's wiring and
// handlers, the E shortcut and Control with the wheel, and the painted-mask files: each group's mask
// is written as a new file when its row is left (also at a tab change and before the mask-only
// generation) and loaded again when its row becomes current.
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/project_context.h"
#include "core/base/project_names.h"
#include "core/base/user_paths.h"
#include "core/image/export_resolution.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/mask_compositor.h"
#include "core/mask/shader_group.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/canvas_shortcuts.h"
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUuid>

#include <exception>

namespace brelvik {

namespace {

// Slider units moved for one wheel direction step: with direction -1 a slider at 20 goes to 16,
// with 1 to 24, as far as its range allows.
constexpr int BRUSH_WHEEL_STEP = 4;

// "raster_" and the first 8 hex digits of a random UUID.
QString new_raster_file_name() {
    // Id128 gives 32 hex digits without braces or dashes, so the first eight characters are all
    // digits of the UUID. Each save gets a fresh name and leaves the files of earlier saves alone,
    // so a record that still points at one of them keeps its image.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return "raster_" + hex.left(8).toLower() + ".png";
}

// The id follows the file, so it changes with each save: ".../raster_1a2b3c4d.png" gives the id
// "raster_1a2b3c4d". The type "Raster" is what _load_paint_layer_for_group searches for, so the
// two must agree.
Json raster_layer_record(const QString& path) {
    return Json{{"id", QFileInfo(path).completeBaseName().toStdString()},
                {"name", "Painted Mask"},
                {"type", "Raster"},
                {"raster_path", path.toStdString()}};
}

}  // namespace

void BrelvikApp::_build_raster_tool_wiring() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    RasterToolbar* tools = md->raster_toolbar;
    InteractiveLabel* construction = md->group_preview_label;
    connect(tools, &RasterToolbar::tool_changed, this, &BrelvikApp::_on_raster_tool_changed);
    // The size goes straight into the canvas field, without a window slot between. The canvas is
    // also the context object, so the connection ends with it and the captured pointer is not used
    // after its death.
    connect(tools, &RasterToolbar::brush_size_changed, construction,
            [construction](double size) { construction->brush_size_norm = size; });
    connect(tools, &RasterToolbar::clear_raster, this, &BrelvikApp::_clear_raster);
    connect(tools, &RasterToolbar::clear_selection, this, &BrelvikApp::_clear_selection);
}

// --- Tools

void BrelvikApp::_on_raster_tool_changed(const QString& tool) {
    InteractiveLabel* construction = ui_.mask_designer_page->group_preview_label;
    construction->shape_tool = tool;
    // Only "select" keeps the arrow; any other tool name gets the cross.
    construction->setCursor(tool == "select" ? Qt::ArrowCursor : Qt::CrossCursor);
    construction->update();
}

void BrelvikApp::_clear_raster() { ui_.mask_designer_page->group_preview_label->clear_paint_layer(); }

void BrelvikApp::_mask_construction_brush_wheel(int direction) {
    QSlider* slider = ui_.mask_designer_page->raster_toolbar->brush_size_slider;
    // The slider clamps to its range; its change sets the brush size.
    slider->setValue(slider->value() + BRUSH_WHEEL_STEP * direction);
}

void BrelvikApp::_shortcut_mask_construction_tool(const QString& tool) {
    // The erase key is the only tool shortcut handled here. It counts only while the mask designer
    // tab is shown, and not while a text field has the focus, where the same key must type a
    // letter.
    if (tool != "erase") return;
    if (ui_.main_tabs->currentWidget() != ui_.mask_designer_page) return;
    if (is_text_input(QApplication::focusWidget())) return;
    ui_.mask_designer_page->raster_toolbar->btn_erase->setChecked(true);
    // Called directly because setChecked emits no toggle when the button is already checked; the
    // canvas gets the tool either way.
    _on_raster_tool_changed("erase");
}

// --- The project folder (read from the PROJECT tab)

QString BrelvikApp::_project_base_dir() const {
    // Without a PROJECT page the default folder stands in, and the name below is empty, so
    // _project_folder can be asked at any time.
    return ui_.project_page ? ui_.project_page->_proj_base_dir : default_projects_base_dir();
}

QString BrelvikApp::_project_name_text() const {
    return ui_.project_page ? ui_.project_page->_proj_name_edit->text() : QString();
}

// The folder the open writes project.json into.
QString BrelvikApp::_project_folder() const {
    return project_folder(_project_base_dir(), _project_name_text());
}

int BrelvikApp::_active_asset_index() const {
    // An empty combo box reports -1, and an index the product list does not know is turned into -1
    // too, so callers have one value to test.
    const int index = ui_.mask_designer_page->active_asset_combo->currentIndex();
    return products_->valid_index(index) ? index : -1;
}

// --- Painted-mask files

void BrelvikApp::_save_raster_to_group(QTreeWidgetItem* item, std::optional<int> product_index) {
    if (!item || !current_extractor()) return;
    // The current row may be a layer under a group, but the painted mask is recorded on the
    // group's row.
    QTreeWidgetItem* group = group_row(item);
    MaskDesignerPage* md = ui_.mask_designer_page;
    InteractiveLabel* construction = md->group_preview_label;
    // Without a layer nothing is written and the record stays as it is, so a mask saved earlier
    // remains attached to the group.
    if (!group || !construction->paint_layer || construction->paint_layer->isNull()) return;

    // Three places are tried in turn: the project folder, the application's private temporary
    // folder, then the system's. The record stores whichever path was used, so the later load
    // needs no knowledge of the fallback.
    QString folder = QDir(_project_folder()).filePath("Textures/_mask_paint");
    if (!QDir().mkpath(folder)) {
        console_line("Painted mask folder could not be made: " + folder.toStdString());
        try {
            folder = private_temp_root();
        } catch (const std::exception&) {
            folder = QDir::tempPath();
        }
    }
    const QString path = QDir(folder).filePath(new_raster_file_name());

    // The full-page canvas the group previews compose on.
    const PageGeometry& page = current_extractor()->doc->page1();
    const int W = _mask_compositor_width();
    // The height follows the page's shape, cut to whole pixels and at least 1: a width of 1000 at
    // an aspect of 1.5 gives 666. _load_paint_layer_for_group uses the same formula, so a layer it
    // made from a file passes the size test below unscaled while the compositor width is
    // unchanged.
    const int H = std::max(1, static_cast<int>(W / page_aspect(page.width(), page.height())));
    Json record = tree_item_record(group);
    std::optional<QRectF> roi;
    // The global ROI goes before the group's own, as in _full_page_crop. That method asks the
    // selected row, though, while this one must use the row being saved, which may already have
    // lost the selection.
    if (state_.global_roi)
        roi = QRectF((*state_.global_roi)[0], (*state_.global_roi)[1], (*state_.global_roi)[2],
                     (*state_.global_roi)[3]);
    else
        roi = norm_rect_from_json(record.value("roi_rect", Json()));
    const QRect crop = full_page_crop(md->preview_label->multi_roi_rects, roi, W, H);

    const QImage& layer = *construction->paint_layer;
    QImage out;
    // The size is tested first, so a layer that has exactly the canvas size is taken as it is,
    // whether or not it is marked as a crop.
    if (layer.size() == QSize(W, H)) {
        out = layer;
    } else if (!construction->_paint_layer_is_crop) {
        // A full-page layer made at another compositor width.
        out = layer.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        // A layer of the displayed crop goes back into the crop.
        out = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
        // Painting needs a valid image. A failed allocation is left null here and reported by the
        // test below, which also covers a failed scaling.
        if (!out.isNull()) {
            out.fill(Qt::transparent);
            QPainter p(&out);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Drawing into a rectangle scales the layer to fit: a 500 x 500 layer for a 250 x 250
            // crop at (100, 50) is halved and lands there, and the rest of the page stays
            // transparent.
            p.drawImage(crop, layer);
        }
    }
    try {
        if (out.isNull())
            throw std::runtime_error("not enough memory for a " + std::to_string(W) + " x " +
                                     std::to_string(H) + " painted mask");
        write_png(out, path);
    } catch (const std::exception& e) {
        // The group keeps the painted mask it had; a record of a file never written would lose it.
        log_debug("Painted mask not saved to " + path + ": " + QString::fromUtf8(e.what()));
        return;
    }

    // The record is a copy of the row's data, so the new entry reaches the tree only when it is
    // set on the row again.
    store_raster_entry(record, raster_layer_record(path));
    set_tree_item_record(group, record);

    // The combo box may already name another product while the tree still shows the old one's
    // groups. A caller in that position passes the index of the product shown, or the mask would
    // go to the wrong one.
    const int index = product_index.value_or(_active_asset_index());
    if (!products_->valid_index(index)) return;
    Json& groups = products_->at(index)["shader_groups"];
    if (!groups.is_array()) return;
    // The product's group at the row's place, else the first of that name.
    const std::string name = value_or(record, "name", "");
    // Trying the row's own place first keeps groups of equal name apart: with "A", "B", "A" and
    // row 2, the third group is taken and not the first.
    const int row = md->group_list->indexOfTopLevelItem(group);
    Json* target = nullptr;
    if (row >= 0 && row < static_cast<int>(groups.size()) && groups[static_cast<size_t>(row)].is_object() &&
        value_or(groups[static_cast<size_t>(row)], "name", "") == name)
        target = &groups[static_cast<size_t>(row)];
    for (size_t i = 0; !target && i < groups.size(); ++i)
        if (groups[i].is_object() && value_or(groups[i], "name", "") == name) target = &groups[i];
    // Only the layers are copied, so the product's other values for this group are left as they
    // were.
    if (target) (*target)["layers"] = record["layers"];
}

// The undo steps and the selection go together with the layer, since both belong to the paint that
// is being dropped.
void BrelvikApp::_drop_paint_layer() {
    InteractiveLabel* construction = ui_.mask_designer_page->group_preview_label;
    construction->set_paint_layer(std::nullopt);
    construction->clear_paint_undo();
    construction->selection_path.reset();
    construction->update();
}

void BrelvikApp::_load_paint_layer_for_group(QTreeWidgetItem* current) {
    InteractiveLabel* construction = ui_.mask_designer_page->group_preview_label;
    // If one of these is missing, the layer already on the canvas stays. A caller that must not
    // keep old paint drops it first, as _load_painted_mask_after_tree_rebuild does.
    if (current && current_extractor() && construction->has_image()) {
        const Json record = tree_item_record(group_row(current));
        QString raster;
        if (const Json* layers = find_key(record, "layers"); layers && layers->is_array())
            for (const Json& e : *layers)
                if (e.is_object() && value_or(e, "type", "") == "Raster") {
                    raster = QString::fromStdString(value_or(e, "raster_path", ""));
                    break;
                }
        std::optional<QImage> layer;
        bool is_crop = false;
        if (!raster.isEmpty() && QFileInfo(raster).isFile()) {
            const PageGeometry& page = current_extractor()->doc->page1();
            const int W = _mask_compositor_width();
            const int H = std::max(1, static_cast<int>(W / page_aspect(page.width(), page.height())));
            try {
                const QImage file = open_export_image(raster);
                QImage full(W, H, QImage::Format_ARGB32_Premultiplied);
                if (full.isNull()) throw std::runtime_error("not enough memory");
                // A new QImage holds undefined pixels, and a mask file with transparent parts
                // would let them show through.
                full.fill(Qt::transparent);
                QPainter p(&full);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRect(0, 0, W, H), file);
                // The painter must let go of the image before it is moved away.
                p.end();
                layer = std::move(full);
            } catch (const std::exception& e) {
                log_debug("Painted mask not read from " + raster + ": " + QString::fromUtf8(e.what()));
            }
        }
        if (!layer) {
            // An empty layer over the full canvas, or over the displayed image while that is unknown.
            const QSize size = construction->_paint_layer_target_size().value_or(QSize());
            // With no known canvas size the empty layer only covers the displayed crop. The flag
            // tells the later save to draw it back into that crop instead of stretching it over
            // the page.
            is_crop = !(construction->_paint_canvas_w > 0 && construction->_paint_canvas_h > 0);
            if (!size.isEmpty()) {
                QImage empty(size, QImage::Format_ARGB32_Premultiplied);
                if (!empty.isNull()) {
                    empty.fill(Qt::transparent);
                    layer = std::move(empty);
                }
            }
        }
        if (layer) construction->set_paint_layer(std::move(layer), is_crop);
    }
    construction->selection_path.reset();
    construction->update();
}

// Must run while the old rows still exist, since it reads the current one.
void BrelvikApp::_store_painted_mask_before_tree_rebuild(int shown_product_index) {
    if (!current_extractor()) return;
    if (QTreeWidgetItem* current = ui_.mask_designer_page->group_list->currentItem())
        _save_raster_to_group(current, shown_product_index);
}

void BrelvikApp::_load_painted_mask_after_tree_rebuild() {
    _drop_paint_layer();
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    QTreeWidgetItem* current = tree->currentItem();
    if (!current && !tree->selectedItems().isEmpty()) current = tree->selectedItems().first();
    _load_paint_layer_for_group(current);
}

}  // namespace brelvik
