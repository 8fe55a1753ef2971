// The SHADER GROUPS panel: creating, renaming and deleting groups, putting the selection (inks,
// elements, document layers and every canvas shape) into the selected group, removing entries
// through the context menu, the change of the current group, and the state of the mask-only
// Generate button. Each change is copied into the active product, except a removal, which the
// product receives with the next copy.
#include "core/analysis/color_extractor.h"
#include "core/base/json_io.h"
#include "core/mask/shader_group.h"
#include "ui/app/busy_controller.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <memory>
#include <unordered_set>

namespace brelvik {

namespace {

QString text_of(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

QString entry_name(const Json& entry) { return text_of(find_key(entry, "name")); }

QString group_name(const QTreeWidgetItem* group) {
    const Json record = tree_item_record(group);
    const Json* name = find_key(record, "name");
    return name ? text_of(name) : group->text(0);
}

// Whether the row is still in the tree, found by its address alone, so a row that an event pump
// deleted is never touched.
bool tree_holds(const QTreeWidget* tree, const QTreeWidgetItem* row) {
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree->topLevelItem(g);
        if (group == row) return true;
        for (int c = 0; c < group->childCount(); ++c)
            if (group->child(c) == row) return true;
    }
    return false;
}

QString python_bool(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

// The record of an element as the debug log shows it.
Json element_debug_record(const ElementRecord& r) {
    Json j = Json::object();
    j["type"] = r.type;
    j["id"] = r.id;
    j["color_key"] = r.color_key;
    j["paint_type"] = r.paint_type;
    if (r.type == "path") {
        j["path_index"] = r.path_index;
        j["draw_cmd"] = r.draw_cmd.to_json();
        j["is_visible"] = r.is_visible;
    } else if (r.type == "image") {
        j["xref"] = r.xref;
        j["bbox"] = rect_to_json(r.bbox);
        if (r.clipped_bbox) j["clipped_bbox"] = rect_to_json(*r.clipped_bbox);
        if (r.linked_clip_id) j["linked_clip_id"] = *r.linked_clip_id;
    } else if (r.type == "text") {
        j["bbox"] = rect_to_json(r.span.bbox);
        j["text"] = r.span.text;
    }
    return j;
}

// Entries going into one group row: its record read once, ids looked up in a set, the rows added
// together and the record written back once, so that adding thousands of elements stays linear.
class GroupAppender {
public:
    explicit GroupAppender(QTreeWidgetItem* group) : group_(group), record_(tree_item_record(group)) {
        Json& layers = record_["layers"];
        if (!layers.is_array()) layers = Json::array();
        for (const Json& e : layers)
            if (const Json* id = find_key(e, "id")) ids_.insert(entry_id_text(*id));
    }

    // False when an entry of that id is already in the group.
    bool add(const Json& entry) {
        const Json* id = find_key(entry, "id");
        const std::string key = entry_id_text(id ? *id : Json());
        if (!ids_.insert(key).second) return false;
        record_["layers"].push_back(entry);
        auto row = std::make_unique<QTreeWidgetItem>();
        row->setText(0, QString::fromUtf8("• ") + entry_name(entry));
        row->setForeground(0, QBrush(QColor("#AAA")));
        set_tree_item_record(row.get(), entry);
        rows_.push_back(std::move(row));
        return true;
    }

    int added() const { return static_cast<int>(rows_.size()); }

    void finish() {
        if (rows_.empty()) return;
        QList<QTreeWidgetItem*> rows;
        for (auto& r : rows_) rows.append(r.release());
        rows_.clear();
        set_tree_item_record(group_, record_);
        group_->addChildren(rows);
        group_->setExpanded(true);
    }

private:
    QTreeWidgetItem* group_;
    Json record_;
    std::unordered_set<std::string> ids_;
    std::vector<std::unique_ptr<QTreeWidgetItem>> rows_;
};

// The group previews rebuild the row they are handed where they take one, and the selected group
// otherwise; whichever form the window offers is called.
template <class App>
auto request_group_preview(App& app, QTreeWidgetItem* target, bool show_progress, int)
    -> decltype(app.update_group_preview(target, show_progress), void()) {
    app.update_group_preview(target, show_progress);
}
template <class App>
void request_group_preview(App& app, QTreeWidgetItem*, bool show_progress, long) {
    app.update_group_preview(show_progress);
}

// Every rebuild of a group preview starts with the Generate button's state.
void rebuild_group_preview(BrelvikApp& app, QTreeWidgetItem* target, bool show_progress = true) {
    if (app.current_extractor()) app._update_generate_button();
    request_group_preview(app, target, show_progress, 0);
}

}  // namespace

// --- Adding to a group

void BrelvikApp::add_selection_to_group() {
    log_debug("TRIGGERED: add_selection_to_group");
    if (_adding_selection) return;  // a second Return while the first one pumps events
    MaskDesignerPage* md = ui_.mask_designer_page;
    QTreeWidget* groups = md->group_list;
    QTreeWidgetItem* target = _selected_group_item();
    if (!target) {
        _show_status(QString::fromUtf8("⚠️ Select a Shader Group on the right first!"));
        return;
    }
    _adding_selection = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{_adding_selection};

    _show_status("Adding to group: " + group_name(target) + "...");
    QCoreApplication::processEvents();
    if (!tree_holds(groups, target) || target->parent()) return;  // the group went away meanwhile
    const QString name = group_name(target);

    const std::vector<std::string> element_ids = md->element_tree->get_selected_element_ids();
    const QList<QListWidgetItem*> inks = md->color_list->selectedItems();
    const bool any_element = !element_ids.empty(), any_ink = !inks.isEmpty();
    log_debug("Element selection: " + python_bool(any_element) +
              ", Color selection: " + python_bool(any_ink));

    GroupAppender group(target);
    for (const QListWidgetItem* ink : inks) {
        const QString key = ink->data(Qt::UserRole).toString();
        log_debug("Adding Color Group: " + key);
        group.add(make_color_entry(key.toStdString()));
    }

    if (any_element) {
        log_debug("Adding " + QString::number(element_ids.size()) + " elements from Elements Tab.");
        const std::shared_ptr<ColorExtractor>& colours = color_extractor();
        bool first = true;
        for (const std::string& id : element_ids) {
            const ElementRecord* r = colours ? colours->get_element_by_id(id) : nullptr;
            if (!r) continue;
            if (first) {
                log_debug("Sample Element Data: " + QString::fromStdString(element_debug_record(*r).dump()));
                first = false;
            }
            if (!group.add(make_element_entry(r->type, r->id, r->color_key)))
                log_debug("Failed to add element " + QString::fromStdString(id) + " to group.");
        }
    }

    bool no_layers = false;
    if (!any_ink && !any_element) {
        const QList<QTreeWidgetItem*> layers = md->layer_tree->selectedItems();
        if (layers.isEmpty()) {
            _show_status("No layers selected.");
            no_layers = true;
        }
        for (const QTreeWidgetItem* layer : layers) group.add(make_layer_entry(tree_item_record(layer)));
    }

    // Every shape on the canvas, selected or not, the polygon still being drawn included, moves
    // into the group: a shape lives in one place.
    InteractiveLabel* canvas = md->preview_label;
    if (!canvas->shapes.empty()) {
        for (const auto& shape : canvas->shapes) group.add(make_shape_entry(shape->to_dict()));
        canvas->_active_polygon = nullptr;
        canvas->_dragging_shape = nullptr;
        canvas->_resizing_shape = nullptr;
        canvas->_resize_handle_id.reset();
        canvas->shapes.clear();
        emit canvas->shapes_changed();
        canvas->update();
    }

    const int added = group.added();
    group.finish();
    if (added > 0) {
        _sync_groups_to_active_asset();
        _show_status("Successfully added " + QString::number(added) + " items to " + name);
        rebuild_group_preview(*this, target);
    } else if (!no_layers) {
        _show_status("No items added (duplicates or selection empty).");
    }
}

bool BrelvikApp::add_layer_to_group(const Json& layer_data, QTreeWidgetItem* group_item, bool silent) {
    QTreeWidgetItem* target = group_row(group_item);
    if (!target) return false;
    const QString name = entry_name(layer_data);
    GroupAppender group(target);
    if (!group.add(layer_data)) {
        if (!silent) _show_status(name + " is already in group.");
        return false;
    }
    group.finish();
    _sync_groups_to_active_asset();
    if (!silent) {
        _show_status("Added: " + name);
        rebuild_group_preview(*this, target);
    }
    return true;
}

void BrelvikApp::_sync_groups_to_active_asset() {
    const int index = ui_.mask_designer_page->active_asset_combo->currentIndex();
    if (!products_->valid_index(index)) return;
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    Json groups = Json::array();
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        groups.push_back(tree_item_record(tree->topLevelItem(g)));
    products_->at(index)["shader_groups"] = std::move(groups);
}

// --- Groups

void BrelvikApp::add_shader_group() {
    const std::optional<QString> name =
        ask_styled_text(this, "Nouveau Groupe", QString::fromUtf8("Nom du Matériau (ex: Plastique, Métal):"));
    if (!name || name->isEmpty()) return;
    MaskDesignerPage* md = ui_.mask_designer_page;
    QTreeWidget* tree = md->group_list;
    auto* row = new QTreeWidgetItem(QStringList(*name));
    set_tree_item_record(row, make_group(name->toStdString()));
    tree->addTopLevelItem(row);
    row->setExpanded(true);
    tree->setCurrentItem(row);  // the group change runs
    _sync_groups_to_active_asset();

    if (!md->element_tree->get_selected_element_ids().empty() || !md->color_list->selectedItems().isEmpty() ||
        !md->preview_label->shapes.empty())
        add_selection_to_group();
    _clear_main_designer_selection_after_new_group();
}

void BrelvikApp::_clear_main_designer_selection_after_new_group() {
    MaskDesignerPage* md = ui_.mask_designer_page;
    md->preview_label->deselect_all_shapes();
    // Their selection changes run the highlight syncs, which clear the boxes.
    md->element_tree->clearSelection();
    md->color_list->clearSelection();
}

void BrelvikApp::rename_shader_group() {
    QTreeWidgetItem* group = _selected_group_item();
    if (!group) {
        _show_status("Select a group to rename first.");
        return;
    }
    const std::optional<QString> name =
        ask_styled_text(this, "Renommer le groupe", "Nouveau nom du groupe :", group_name(group));
    if (!name || name->isEmpty()) return;
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    if (!tree_holds(tree, group)) return;  // deleted while the dialog was open
    Json record = tree_item_record(group);
    record["name"] = name->toStdString();
    set_tree_item_record(group, record);
    group->setText(0, *name);
    _show_status("Group renamed to " + *name);
    _sync_groups_to_active_asset();
}

void BrelvikApp::delete_shader_group() {
    QTreeWidgetItem* group = _selected_group_item();
    if (!group) {
        _show_status("Select a group to delete first.");
        return;
    }
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    const QString name = group_name(group);
    const bool was_current = group_row(tree->currentItem()) == group;
    {
        // Qt hands the row under destruction to the group change as the previous row, which would
        // store a painted mask into it. The change is told below, without it.
        const QSignalBlocker quiet(tree);
        // From the group's row Qt moves the current row to a neighbour; from an entry row of it
        // nothing would be current.
        if (was_current && tree->currentItem() != group) tree->setCurrentItem(group);
        delete group;
    }
    _show_status("Deleted group: " + name);
    QTreeWidgetItem* current = was_current ? tree->currentItem() : nullptr;
    if (current) on_group_current_item_changed(current, nullptr);
    if (QTreeWidgetItem* selected = _selected_group_item(); selected && selected != group_row(current))
        rebuild_group_preview(*this, selected);
    _sync_groups_to_active_asset();
}

// --- Removing an entry

void BrelvikApp::setup_tree_context_menu() {
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &BrelvikApp::on_tree_context_menu);
}

void BrelvikApp::on_tree_context_menu(const QPoint& pos) {
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    QTreeWidgetItem* entry = tree->itemAt(pos);
    if (!entry || !entry->parent()) return;
    QMenu menu(tree);
    QAction* remove = menu.addAction("Retirer du groupe");
    if (exec_popup_menu(menu, tree->viewport()->mapToGlobal(pos)) != remove) return;
    if (!tree_holds(tree, entry) || !entry->parent()) return;  // gone while the menu was open

    QTreeWidgetItem* group = entry->parent();
    const Json layer = tree_item_record(entry);
    const QString name = entry_name(layer);
    Json record = tree_item_record(group);
    const Json* id = find_key(layer, "id");
    remove_group_entry(record, id ? *id : Json());
    set_tree_item_record(group, record);
    {
        // The current row stays in the same group: no group change, and the row under
        // destruction is never handed to one.
        const QSignalBlocker quiet(tree);
        if (tree->currentItem() == entry) tree->setCurrentItem(group);
        delete entry;
    }
    rebuild_group_preview(*this, group);
    _show_status("Removed: " + name);
}

// --- The current group

void BrelvikApp::on_group_current_item_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (!current_extractor()) return;
    // The group left keeps what was painted on it.
    if (previous) _save_raster_to_group(previous);
    if (current) {
        // The new group's preview, without the old group's paint or its undo.
        _drop_paint_layer();
        if (busy_->bulk_load_in_progress()) {
            // The load's own steps come first; the row is looked up again when the timer fires.
            loader_->later(50, [this] {
                if (QTreeWidgetItem* row = ui_.mask_designer_page->group_list->currentItem())
                    rebuild_group_preview(*this, row, false);
            });
        } else {
            rebuild_group_preview(*this, current);
        }
    }
    // Its painted mask, or an empty layer; no selection.
    _load_paint_layer_for_group(current);
}

// --- The mask-only Generate button

void BrelvikApp::_update_generate_button() {
    if (!ui_.btn_generate) return;
    QTreeWidget* tree = ui_.mask_designer_page->group_list;
    bool any_entry = false;
    for (int g = 0; g < tree->topLevelItemCount() && !any_entry; ++g)
        any_entry = tree->topLevelItem(g)->childCount() > 0;
    ui_.btn_generate->setEnabled(any_entry);
}

}  // namespace brelvik
