// Products and variants of the window: duplicating, retitling and deleting the active product, the
// full switch (Mask designer combo) and the fast switch (studio combo), moving the Mask designer's
// per-product state between its widgets and the product records, and the mini 3D thumbnail.
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/shader_group.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/app/shader_studio_calls.h"
#include "ui/canvas/interactive_label.h"
#include "ui/gl/product_thumbnail.h"
#include "ui/gl/thumbnail_mesh.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <algorithm>

namespace brelvik {
namespace {

// Goes on the combo texts alone; the record's `name` stays bare, so prefills and messages read it
// without the mark.
const QString TARGET_PREFIX = QString::fromUtf8("🎯 ");

// A record's value as a line of text: text as it stands, anything else as JSON.
QString record_text(const Json* v) {
    // A missing key and a JSON null both give an empty text, so the result of find_key can be
    // passed in unchecked. A number such as 12 comes out as "12".
    if (!v || v->is_null()) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

// A product's `name` for the messages, `fallback` when it has none.
QString product_name(const Json& asset, const char* fallback) {
    const Json* name = find_key(asset, "name");
    // The fallback stands in for a missing or null name; a name stored as "" is returned empty.
    return name && !name->is_null() ? record_text(name) : QString::fromUtf8(fallback);
}

std::optional<NormRect> norm_rect_of(const Json* value) {
    if (!value) return std::nullopt;
    const std::optional<QRectF> r = norm_rect_from_json(*value);
    if (!r) return std::nullopt;
    return NormRect{r->x(), r->y(), r->width(), r->height()};
}

void set_combo_index_silently(QComboBox* combo, int index) {
    // An index outside the list, such as the -1 of a product not found, leaves the combo as it is.
    // Signals are blocked because a change of the current item would otherwise start a switch of
    // its own.
    if (!combo || combo->currentIndex() == index || index < 0 || index >= combo->count()) return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

// Nothing the previous product drew may come back through an undo on the next one.
void forget_canvas_history(InteractiveLabel* canvas) {
    canvas->clear_undo();
    canvas->clear_paint_undo();
}

// Removes a polygon still being drawn. `_active_polygon`, `_dragging_shape` and `_resizing_shape`
// are plain pointers to a shape that `shapes` holds, so the ones naming it are cleared along with
// the erase; one left behind would dangle.
void drop_open_polygon(InteractiveLabel* canvas) {
    if (!canvas->_active_polygon) return;
    const auto it = std::find_if(canvas->shapes.begin(), canvas->shapes.end(),
                                 [canvas](const auto& s) { return s.get() == canvas->_active_polygon; });
    if (canvas->_dragging_shape == canvas->_active_polygon) canvas->_dragging_shape = nullptr;
    if (canvas->_resizing_shape == canvas->_active_polygon) canvas->_resizing_shape = nullptr;
    if (it != canvas->shapes.end()) canvas->shapes.erase(it);
    canvas->_active_polygon = nullptr;
    // Emitted last, so whoever listens finds the list and the pointers already agreeing.
    emit canvas->shapes_changed();
}

// Runs `fn` and then ends `level` with `message`, also when `fn` throws: a switch never leaves the
// window busy.
template <class Fn>
void finishing(BusyLevel& level, const QString& message, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        // The switches call this from a timer callback, and Qt does not support exceptions leaving
        // an event handler, so the failure ends here as a console line.
        console_tagged("ASSET SWITCH", std::string("failed: ") + e.what());
    }
    level.end(message);
}

}  // namespace

// Reads the groups back from the tree in the order shown. The tree holds the groups of one product
// at a time, so the result must go into the record of the product the tree was last filled for.
Json BrelvikApp::_group_tree_records() const {
    const QTreeWidget* tree = ui_.mask_designer_page->group_list;
    Json groups = Json::array();
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        groups.push_back(tree_item_record(tree->topLevelItem(g)));
    return groups;
}

// --- Variants

void BrelvikApp::_duplicate_variant() {
    QComboBox* combo = ui_.mask_designer_page->active_asset_combo;
    const int index = combo->currentIndex();
    if (!products_->valid_index(index)) return;
    // An index shifts when an earlier product is removed, while the identity stays with its
    // product; it is what finds the source again after the dialog.
    const quint64 source_token = products_->identity(index);
    QString prefill;
    {
        // The ROI and the groups live in the window's state and the tree until a switch stores
        // them, so they are written to the record first. The block ends the reference before the
        // dialog, during which the list may change and leave it dangling.
        Json& source = products_->at(index);
        source["roi"] = roi_record(state_.global_roi);
        source["shader_groups"] = _group_tree_records();
        prefill = product_name(source, "Asset") + " Copy";
    }
    const std::optional<QString> name = ask_text(this, "Duplicate Variant", "New Variant Name:", prefill);
    if (!name || name->isEmpty()) return;
    // The dialog ran the event loop: the source is found again, and copied as it is now.
    const int source_index = products_->index_of_identity(source_token);
    if (source_index < 0) return;
    Json variant = products_->at(source_index);  // the one deep copy
    // The deep copy carries the source's id; without a new one two products would answer to the
    // same id.
    variant["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Groups and materials start empty in the variant, while the ROI, the mesh path and the
    // selected mesh groups come along with the copy.
    variant["shader_groups"] = Json::array();
    variant["shader_materials"] = Json::object();
    variant["name"] = name->toStdString();
    products_->append(std::move(variant));

    // Adding an item never starts a switch; the selection below does, and it aligns the others.
    const QString item = TARGET_PREFIX + *name;
    // A combo row and a product share their index. The record went to the end of the list, so
    // appending one item to each combo keeps them in step.
    for (QComboBox* c : {combo, ui_.staging_tab->active_asset_combo, ui_.shader_studio->active_asset_combo}) {
        if (!c) continue;
        const QSignalBlocker quiet(c);
        c->addItem(item);
    }
    combo->setCurrentIndex(products_->size() - 1);
}

void BrelvikApp::_rename_variant() {
    const int index = ui_.mask_designer_page->active_asset_combo->currentIndex();
    if (!products_->valid_index(index)) return;
    const quint64 token = products_->identity(index);
    const std::optional<QString> name =
        ask_text(this, "Rename Variant", "Variant Name:", product_name(products_->at(index), "Asset"));
    if (!name || name->isEmpty()) return;
    // The dialog ran events, so the row may have moved: renaming row 2 while row 0 goes away must
    // write to row 1. A product removed meanwhile gives a negative index and nothing is renamed.
    const int now = products_->index_of_identity(token);
    if (now < 0) return;
    products_->at(now)["name"] = name->toStdString();
    for (QComboBox* c : {ui_.mask_designer_page->active_asset_combo, ui_.staging_tab->active_asset_combo,
                         ui_.shader_studio->active_asset_combo})
        if (c && now < c->count()) c->setItemText(now, TARGET_PREFIX + *name);
    products_->notify_changed(now);
}

void BrelvikApp::_delete_variant() {
    QComboBox* combo = ui_.mask_designer_page->active_asset_combo;
    const int index = combo->currentIndex();
    if (!products_->valid_index(index)) return;
    if (products_->size() <= 1) {
        MessageBoxSpec box;
        box.icon = QMessageBox::Warning;
        box.title = "Cannot Delete";
        box.text = "You must have at least one variant active.";
        show_message(this, box);
        return;
    }
    if (_document_load_running()) {
        // The load fills the combos and the records from the list as it finds it.
        _show_status(QString::fromUtf8("⚠️ A document is still opening; no variant was deleted."));
        return;
    }
    const quint64 token = products_->identity(index);
    const QString name = product_name(products_->at(index), "Asset");
    if (!ask_question(this, "Delete Variant", "Are you sure you want to delete '" + name + "'?")) return;
    const int doomed = products_->index_of_identity(token);
    // Both conditions are checked again because the list may have shrunk while the question was
    // open; the last product must stay.
    if (doomed < 0 || products_->size() <= 1) return;

    // The studio stores its records while its indexes still name the products they came from, and
    // moves them past the removal before any combo change can make it store again; the Mask
    // designer's widgets hold the deleted product's state, which nothing writes back.
    studio_calls().persist_current_asset_materials();
    // With no previous product, the next context change writes nothing back. Otherwise, deleting
    // product 1 of 0, 1 and 2 would move product 2 to index 1, and the deleted product's ROI and
    // groups would be stored over its own.
    state_._last_active_asset_idx = -1;
    products_->remove(doomed);  // the PROJECT tab drops the row of that record
    studio_calls()._on_products_removed(doomed);
    state_._last_shader_tab_hash.reset();

    if (doomed < combo->count()) combo->removeItem(doomed);  // a full switch when its item was current
    if (QComboBox* staging = ui_.staging_tab->active_asset_combo; staging && doomed < staging->count())
        staging->removeItem(doomed);
    if (QComboBox* studio = ui_.shader_studio->active_asset_combo; studio && doomed < studio->count()) {
        // The full switch aligns it; a fast switch of its own would come after the selection below
        // and switch every page to another product.
        const QSignalBlocker quiet(studio);
        studio->removeItem(doomed);
    }
    state_._last_active_asset_idx = -1;
    combo->setCurrentIndex(0);
}

// --- Switching

void BrelvikApp::_sync_asset_combos_silent(int index) {
    set_combo_index_silently(ui_.staging_tab->active_asset_combo, index);
    set_combo_index_silently(ui_.shader_studio->active_asset_combo, index);
}

void BrelvikApp::_on_mask_designer_asset_changed(int index) {
    if (products_->size() == 0 || index < 0) {
        console_tagged("ASSET SWITCH", "ABORTED: no project_assets or index=" + std::to_string(index));
        return;
    }
    // The fast switch holds this flag while it applies a product itself; a full switch starting
    // inside it would do the same work again.
    if (state_._syncing_assets) {
        console_tagged("ASSET SWITCH", "Skipping sync (already syncing), index=" + std::to_string(index));
        return;
    }
    if (!products_->valid_index(index)) return;
    const QString name = product_name(products_->at(index), "?");
    console_tagged("ASSET SWITCH",
                   "Switching to index=" + std::to_string(index) + " ('" + name.toStdString() + "')");
    // The studio still holds the materials of the product it shows, so they are stored before the
    // combos and the context move on. When it already shows `index` there is nothing to hand over.
    const int studio_index = ui_.shader_studio->_current_asset_idx;
    if (studio_index >= 0 && studio_index != index) studio_calls().persist_current_asset_materials();
    const quint64 token = products_->identity(index);
    _sync_asset_combos_silent(index);
    // No preview is asked for here; _finish_mask_designer_asset_changed draws it once the busy
    // message has had a chance to appear.
    _apply_mask_designer_asset_context(index, false);

    // Shared so that the timer's lambda keeps the level alive after this method returns;
    // `finishing` ends it.
    auto level = std::make_shared<BusyLevel>(
        busy_, QString::fromUtf8("Switching product: ") + name + QString::fromUtf8("…"), false);
    _set_shader_studio_progress(
        8, QString::fromUtf8("Mask Designer — preparing ") + name + QString::fromUtf8("…"));
    // The short delay returns to the event loop so the window can repaint before the slow part.
    // The product may be removed in that time, hence the token: a lost one gives a negative index,
    // the finish returns at once, and the busy level still ends.
    QTimer::singleShot(10, this, [this, token, name, level] {
        finishing(*level, "Switched to " + name,
                  [&] { _finish_mask_designer_asset_changed(products_->index_of_identity(token)); });
    });
}

void BrelvikApp::_finish_mask_designer_asset_changed(int index) {
    if (!products_->valid_index(index)) return;
    const quint64 token = products_->identity(index);
    const QString name = product_name(products_->at(index), "?");
    _set_shader_studio_progress(
        35, QString::fromUtf8("Mask Designer — mask preview (") + name + QString::fromUtf8(")…"));
    update_group_preview(false);
    if (products_->index_of_identity(token) < 0) return;  // gone while the preview pumped events
    if (!_selected_group_item()) {
        // Nothing of this product to compose: the last product's mask must not stay on show as if
        // it were this one's.
        _drop_paint_layer();
        ui_.mask_designer_page->group_preview_label->setPixmap(QPixmap());
    }
    _set_shader_studio_progress(
        75, QString::fromUtf8("Mask Designer — 3D thumbnail (") + name + QString::fromUtf8(")…"));
    refresh_3d_product_preview();
    state_._last_shader_tab_hash.reset();
    _set_shader_studio_progress(100, QString::fromUtf8("Ready — ") + name);
}

void BrelvikApp::_on_shader_studio_asset_changed(int index) {
    // Unlike the full switch, which applies the context at once and defers the previews, this one
    // defers the context as well and does all its work in _finish_shader_studio_asset_changed.
    if (state_._syncing_assets || !products_->valid_index(index)) return;
    const quint64 token = products_->identity(index);
    const QString name = product_name(products_->at(index), "?");
    const QString title = QString::fromUtf8("Switching 3D product: ") + name;
    auto level = std::make_shared<BusyLevel>(busy_, title + QString::fromUtf8(" — preparing…"), false);
    _set_shader_studio_progress(5, title + QString::fromUtf8("…"));
    QTimer::singleShot(10, this, [this, token, name, level] {
        finishing(*level, "Switched to " + name,
                  [&] { _finish_shader_studio_asset_changed(products_->index_of_identity(token)); });
    });
}

void BrelvikApp::_finish_shader_studio_asset_changed(int index) {
    // Checked again because events ran between the combo change and the timer.
    if (state_._syncing_assets || !products_->valid_index(index)) return;
    // Clears the flag on each way out, including the early return below and an exception; left
    // set, it would make both switches refuse to run.
    struct Syncing {
        bool& flag;
        explicit Syncing(bool& f) : flag(f) { flag = true; }
        ~Syncing() { flag = false; }
    } syncing(state_._syncing_assets);

    const quint64 token = products_->identity(index);
    const QString name = product_name(products_->at(index), "?");
    const QString title = QString::fromUtf8("Switching 3D product: ") + name;
    _set_shader_studio_progress(15, title + QString::fromUtf8(" — ROI & groups…"));
    _apply_mask_designer_asset_context(index, false);
    _set_shader_studio_progress(30, title + QString::fromUtf8(" — materials…"));
    // The list may have changed during the steps above, so the index is taken afresh from the
    // token, and a product that is gone ends the switch here.
    if ((index = products_->index_of_identity(token)) < 0) return;
    studio_calls().on_asset_selected(index, false);
    set_combo_index_silently(ui_.staging_tab->active_asset_combo, index);
    set_combo_index_silently(ui_.mask_designer_page->active_asset_combo, index);
    _refresh_shader_studio_for_asset(index, true);
    _set_shader_studio_progress(100, QString::fromUtf8("3D product ready: ") + name);
}

// --- The Mask designer's per-product state

void BrelvikApp::_apply_mask_designer_asset_context(int index, bool update_preview) {
    if (!products_->valid_index(index)) return;
    MaskDesignerPage* md = ui_.mask_designer_page;
    InteractiveLabel* canvas = md->preview_label;
    // The product whose state the widgets still hold. It must be read before
    // `_last_active_asset_idx` is overwritten below, and its state stored before the widgets are
    // refilled.
    const int previous = state_._last_active_asset_idx;
    // What was painted on the group shown belongs to the product the tree still shows.
    if (products_->valid_index(previous)) _store_painted_mask_before_tree_rebuild(previous);
    // Applying the same product again skips this write-back: its ROI and groups are reloaded from
    // the record, and what the widgets held is dropped.
    if (previous != index && products_->valid_index(previous)) {
        Json& old = products_->at(previous);
        old["roi"] = roi_record(state_.global_roi);
        Json rects = Json::array();
        for (const QRectF& r : canvas->multi_roi_rects) rects.push_back(norm_rect_to_json(r));
        old["multi_roi_rects"] = std::move(rects);
        old["multi_roi_mode"] = canvas->multi_roi_mode;
        old["shader_groups"] = _group_tree_records();
    }
    state_._last_active_asset_idx = index;

    const Json& asset = products_->at(index);
    // A copy, since the preview update near the end may run events; `asset` is not used after that
    // point.
    const QString name = product_name(asset, "?");
    state_.global_roi = norm_rect_of(find_key(asset, "roi"));
    canvas->set_roi_rect(to_qrect(state_.global_roi));
    const Json* rects = find_key(asset, "multi_roi_rects");
    canvas->multi_roi_rects = rects ? norm_rects_from_json(*rects) : std::vector<QRectF>{};
    // The old index pointed into the previous product's rectangles.
    canvas->active_roi_index = -1;
    const bool multi = value_or(asset, "multi_roi_mode", false);
    canvas->set_multi_roi_mode(multi);
    {
        // The button just mirrors the mode already set on the canvas; its signal would set it a
        // second time.
        const QSignalBlocker quiet(md->btn_multi_roi);
        md->btn_multi_roi->setChecked(multi);
    }
    {
        const QSignalBlocker quiet(md->btn_roi_mode);
        md->btn_roi_mode->setChecked(false);
    }
    canvas->set_roi_mode(false);
    drop_open_polygon(canvas);
    canvas->deselect_all_shapes();
    canvas->shape_tool = "select";
    canvas->setCursor(Qt::ArrowCursor);

    InteractiveLabel* construction = md->group_preview_label;
    forget_canvas_history(canvas);
    forget_canvas_history(construction);
    canvas->update();

    const Json* stored = find_key(asset, "shader_groups");
    const Json groups = normalize_shader_groups(stored ? *stored : Json::array());
    QTreeWidget* tree = md->group_list;
    {
        // Clearing and refilling would report selection changes on a half-built tree. The painted
        // mask that goes with the new selection is loaded explicitly once the tree is complete.
        const QSignalBlocker quiet(tree);
        tree->clear();
        for (const Json& group : groups) {
            const Json* group_name = find_key(group, "name");
            auto* row = new QTreeWidgetItem(QStringList(group_name ? record_text(group_name) : QString("?")));
            // The record travels with the row, which is where _group_tree_records reads it back
            // from.
            set_tree_item_record(row, group);
            if (const Json* layers = find_key(group, "layers"); layers && layers->is_array()) {
                for (const Json& layer : *layers) {
                    auto* child = new QTreeWidgetItem(
                        QStringList(QString::fromUtf8("• ") + record_text(find_key(layer, "name"))));
                    child->setForeground(0, QBrush(QColor("#AAA")));
                    set_tree_item_record(child, layer);
                    row->addChild(child);
                }
            }
            // The tree takes ownership of the row, and with it of the layer rows added as its
            // children.
            tree->addTopLevelItem(row);
        }
        tree->expandAll();
        if (tree->topLevelItemCount() > 0) tree->setCurrentItem(tree->topLevelItem(0));
    }
    // The first group's painted mask, or an empty layer; nothing of the previous product's.
    _load_painted_mask_after_tree_rebuild();
    _update_generate_button();

    if (update_preview && current_extractor() && tree->topLevelItemCount() > 0)
        update_group_preview(!_document_load_running());
    _show_status("Switched context to Product: " + name);
}

void BrelvikApp::_apply_roi_for_asset_index(int index) {
    if (!products_->valid_index(index)) return;
    // Takes over the ROI alone and stores nothing first: the ROI held until now is replaced, and
    // the groups and the last active product stay as they are.
    state_.global_roi = norm_rect_of(find_key(products_->at(index), "roi"));
    ui_.mask_designer_page->preview_label->set_roi_rect(to_qrect(state_.global_roi));
}

// --- The mini 3D thumbnail

void BrelvikApp::refresh_3d_product_preview() {
    ProductThumbnailView* view = ui_.mask_designer_page->_3d_preview_ogl;
    if (!view || products_->size() == 0) return;
    int index = ui_.mask_designer_page->active_asset_combo->currentIndex();
    // With no valid choice in the combo the first product is shown; the list is known not to be
    // empty here.
    if (!products_->valid_index(index)) index = 0;
    const Json& asset = products_->at(index);
    const QString path = record_text(find_key(asset, "obj_path"));
    std::vector<std::string> groups = text_entries(asset, "selected_groups");
    // Path and mesh groups together decide the picture. Switching from a product to its fresh
    // duplicate gives the same key, so the view keeps its mesh without a reload.
    auto key = std::make_pair(path, groups);
    if (state_._thumb_preview_cache_key == key) return;
    state_._thumb_preview_cache_key = std::move(key);

    // Declared outside the `if` so that it outlives `cache`, which may point into it.
    Json parsed;
    // The mesh stored with the product comes first, then the OBJ file. A cache without triangles
    // falls through to the file, and with neither the view is emptied.
    if (const Json* cache = _valid_mesh_cache(asset, parsed)) {
        const std::vector<int> triangles = _triangulate_mesh_face_indices(*cache);
        if (!triangles.empty()) {
            view->load_from_mesh_data(flat_mesh_points(*cache), triangles);
            return;
        }
    }
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // An empty selection is passed as no filter at all, not as a list that names no group.
        view->load_obj(path, groups.empty() ? std::nullopt : std::optional<GroupList>(groups));
        return;
    }
    view->clear();
}

}  // namespace brelvik
