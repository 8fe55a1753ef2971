// The studio's layer stack: its rows, their order, and the per-product records behind them.
#include "ui/studio/shader_studio.h"

#include "core/material/layer_material.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/layer_item_widget.h"
#include "ui/studio/layer_record_flags.h"
#include "ui/studio/standard_material_panel.h"
#include "ui/widgets/layer_material_colors.h"

#include <QCheckBox>
#include <QLayoutItem>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace brelvik {
namespace {

// The selector asks for the layerContainer property set in _wrap, so the background and border
// apply to the container and not to the widgets inside it.
const char* CONTAINER_NORMAL_STYLE =
    "QWidget[layerContainer=\"true\"] { background: #1C1C1C; border: 1px solid #272727; border-radius: 4px; }"
    "QWidget[layerContainer=\"true\"]:hover { border: 1px solid #383838; }";
const char* CONTAINER_HIGHLIGHT_STYLE =
    "QWidget[layerContainer=\"true\"] { background: #162132; border: 1px solid #00A3FF; border-radius: 4px; "
    "}";

const std::string BASE = BASE_LAYER_KEY;

// A missing list or one of another type gives an empty result, and entries that are not text are
// dropped, so callers need no checks on what a product file holds.
std::vector<std::string> text_list(const Json* list) {
    std::vector<std::string> out;
    if (!list || !list->is_array()) return out;
    for (const Json& v : *list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

Json order_json(const std::vector<std::string>& order) {
    Json out = Json::array();
    for (const std::string& k : order) out.push_back(k);
    return out;
}

// Reordering works on this list. The base is put back at the end afterwards, which keeps it at the
// bottom of the stack.
std::vector<std::string> without_base(const std::vector<std::string>& order) {
    std::vector<std::string> out;
    for (const std::string& k : order)
        if (k != BASE) out.push_back(k);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// The sixteen panel values merged into a record, colours as triples.
void merge_values(Json& rec, const Json& values) {
    if (!values.is_object()) return;
    for (const auto& [k, v] : values.items()) {
        // Colours are brought to one form. One that cannot be read becomes the default diffuse, or
        // black for emission. Keys absent from values, such as the mask path and the group, keep
        // what the record has.
        if (k == "diffuse" || k == "emission_color")
            rec[k] = rgb_to_json(rgb_from_json(v).value_or(k == "diffuse" ? DEFAULT_DIFFUSE : Rgb{0, 0, 0}));
        else
            rec[k] = v;
    }
}

// The names a product's stack can hold besides the base: its saved order first, then its
// materials, then its groups, each once.
std::vector<std::string> available_names(const Json& asset) {
    std::vector<std::string> names;
    // Holding the base from the start makes add refuse it; callers append it themselves.
    std::set<std::string> seen{BASE};
    std::set<std::string> present;
    auto add = [&](const std::string& n) {
        // insert reports whether the name was new, which keeps the first position of a name that
        // occurs twice.
        if (!n.empty() && seen.insert(n).second) names.push_back(n);
    };
    std::vector<std::string> from_records;
    if (const Json* m = find_key(asset, "shader_materials"); m && m->is_object())
        for (const auto& [k, v] : m->items()) from_records.push_back(k);
    if (const Json* groups = find_key(asset, "shader_groups");
        groups && (groups->is_array() || groups->is_object()))
        for (const Json& g : *groups) from_records.push_back(value_or(g, "name", ""));
    // The saved order counts only for names that still have a material or a group. Materials A and
    // B, groups B and C and the saved order C, X, A give C, A, B: X is dropped and B follows at
    // the end.
    for (const std::string& n : from_records) present.insert(n);
    for (const std::string& n : text_list(find_key(asset, "shader_layers_order")))
        if (present.count(n)) add(n);
    for (const std::string& n : from_records) add(n);
    return names;
}

}  // namespace

// The pointer leads into the product list and holds only until that list changes. It is null
// without a list, with an index out of range or when the entry is not an object.
Json* ShaderStudioWidget::current_asset() {
    if (!_project_assets || !_project_assets->is_array()) return nullptr;
    if (_current_asset_idx < 0 || _current_asset_idx >= static_cast<int>(_project_assets->size()))
        return nullptr;
    Json& asset = (*_project_assets)[static_cast<size_t>(_current_asset_idx)];
    return asset.is_object() ? &asset : nullptr;
}

// True only while the records in _layer_data were loaded from the product now selected. Whatever
// writes records or order back to a product asks this first, so that one product's materials do
// not end up in another.
bool ShaderStudioWidget::records_are_current() const {
    return _current_asset_idx >= 0 && _layer_data_source_idx == _current_asset_idx && _project_assets &&
           _project_assets->is_array() && _current_asset_idx < static_cast<int>(_project_assets->size());
}

// Rows report their caption, not their key, and the base has a caption of its own. Any other text
// passes through unchanged, so a key can be given as well.
std::string ShaderStudioWidget::_key(const QString& row_text) {
    if (row_text == "Base color" || row_text == "Base Color (fond)") return BASE;
    return row_text.toStdString();
}

QWidget* ShaderStudioWidget::_wrap(LayerItemWidget* row, const std::string& key) {
    auto* container = new QWidget();
    container->setObjectName("lc_" + QString::fromStdString(key));
    container->setProperty("layerContainer", true);
    // A plain QWidget paints the background and border of its style sheet only with this
    // attribute.
    container->setAttribute(Qt::WA_StyledBackground);
    // Makes the widget repaint when the mouse enters or leaves, which the hover rule of the style
    // needs.
    container->setAttribute(Qt::WA_Hover);
    container->setStyleSheet(CONTAINER_NORMAL_STYLE);
    auto* box = new QVBoxLayout(container);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(row);
    return container;
}

// Needs the record in _layer_data beforehand and does nothing if the row already exists. The row,
// its container, the layout and _layers_order gain the key together, and _remove_layer takes it
// out of all of them again.
void ShaderStudioWidget::_add_layer_item(const std::string& key) {
    auto it = _layer_data.find(key);
    if (it == _layer_data.end() || _layer_items.count(key)) return;
    const Json& rec = *it;
    const bool is_base = key == BASE;
    auto* row = new LayerItemWidget(is_base ? QStringLiteral("Base color") : QString::fromStdString(key),
                                    is_base, layer_enabled(rec));
    connect(row, &LayerItemWidget::toggled, this, &ShaderStudioWidget::_on_toggled);
    connect(row, &LayerItemWidget::move_up, this, &ShaderStudioWidget::_on_move_up);
    connect(row, &LayerItemWidget::move_down, this, &ShaderStudioWidget::_on_move_down);
    connect(row, &LayerItemWidget::selected, this, &ShaderStudioWidget::_on_selected);
    // Directly connected slots run in the order of connection, so the panel has loaded the layer
    // before its row is highlighted.
    connect(row, &LayerItemWidget::selected, this, [this](const QString& text) { _highlight(text); });
    row->set_material(_qcolor_from_material(rec, "diffuse", DEFAULT_DIFFUSE), value_or(rec, "metallic", 0.0),
                      value_or(rec, "roughness", 0.2));
    QWidget* container = _wrap(row, key);
    _layer_items[key] = row;
    _layer_containers[key] = container;
    if (is_base) {
        _layers_layout->addWidget(container);
        _layers_order.push_back(key);
    } else {
        // A new layer goes on top in both the layout and the order; the two must stay in step,
        // because _rebuild_list compares them by position.
        _layers_layout->insertWidget(0, container);
        _layers_order.insert(_layers_order.begin(), key);
    }
}

void ShaderStudioWidget::_highlight(const QString& text_or_key) {
    const std::string key = _key(text_or_key);
    // A style sheet re-polishes the whole row: only containers whose look changes get one.
    for (auto& [k, container] : _layer_containers) {
        const bool highlighted = k == key;
        // A container never highlighted has no such property, which reads as false and agrees with
        // the normal style set in _wrap.
        if (container->property("highlighted").toBool() == highlighted) continue;
        container->setProperty("highlighted", highlighted);
        container->setStyleSheet(highlighted ? CONTAINER_HIGHLIGHT_STYLE : CONTAINER_NORMAL_STYLE);
    }
}

void ShaderStudioWidget::_rebuild_list() {
    // Already laid out in this order (the usual case when a saved order is applied again).
    bool same = _layers_layout->count() == static_cast<int>(_layers_order.size());
    for (int i = 0; same && i < _layers_layout->count(); ++i) {
        auto it = _layer_containers.find(_layers_order[static_cast<size_t>(i)]);
        same = it != _layer_containers.end() && _layers_layout->itemAt(i)->widget() == it->second;
    }
    if (same) return;
    // takeAt hands over the layout item, not the widget. Deleting the item leaves the container
    // alive, still owned by its parent, and hiding it keeps a container that is not placed again
    // out of sight.
    while (QLayoutItem* item = _layers_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide();
        delete item;
    }
    for (const std::string& key : _layers_order) {
        auto it = _layer_containers.find(key);
        if (it == _layer_containers.end()) continue;
        _layers_layout->addWidget(it->second);
        it->second->show();
    }
}

// The key is used until the last line, so it must not refer into the containers erased here.
// Callers that loop over the stack therefore walk a copy.
void ShaderStudioWidget::_remove_layer(const std::string& key) {
    if (auto it = _layer_containers.find(key); it != _layer_containers.end()) {
        _layers_layout->removeWidget(it->second);
        it->second->hide();
        // Deletion waits for the event loop, so a row that is still sending a signal is not
        // destroyed beneath it.
        it->second->deleteLater();
        _layer_containers.erase(it);
    }
    // Only the entry is erased. The row widget is a child of the container and is deleted with it.
    _layer_items.erase(key);
    std::erase(_layers_order, key);
    _layer_data.erase(key);
    // A selection that outlived its record would point the panel at a layer that is gone.
    if (_selected == key) _selected.reset();
}

// Changes only the record in memory and the preview; the product receives the new state when its
// materials are persisted.
void ShaderStudioWidget::_on_toggled(const QString& text, bool checked) {
    const std::string key = _key(text);
    auto it = _layer_data.find(key);
    if (it == _layer_data.end() || !it->is_object()) return;
    (*it)["enabled"] = checked;
    _refresh_preview();
}

void ShaderStudioWidget::_on_selected(const QString& text) {
    const std::string key = _key(text);
    _selected = key;
    auto it = _layer_data.find(key);
    if (it == _layer_data.end()) return;
    // The panel still shows the previous layer at this point, so its values are saved before
    // load_layer replaces them.
    mat_panel->save_current();
    mat_panel->load_layer(key, *it);
}

// The front of the order is the top row, so moving up swaps with the entry before. In A, B, C over
// the base, moving C up gives A, C, B. The top layer and the base, which is not in the reduced
// list, stay where they are.
void ShaderStudioWidget::_on_move_up(const QString& text) {
    const std::string key = _key(text);
    std::vector<std::string> order = without_base(_layers_order);
    auto it = std::find(order.begin(), order.end(), key);
    if (it == order.end() || it == order.begin()) return;
    std::iter_swap(it, it - 1);
    if (contains(_layers_order, BASE)) order.push_back(BASE);
    _layers_order = order;
    // The layout must follow the new order before the preview and the saved order are brought up
    // to date.
    _rebuild_list();
    _refresh_preview();
    _persist_layers_order_to_asset();
}

void ShaderStudioWidget::_on_move_down(const QString& text) {
    const std::string key = _key(text);
    std::vector<std::string> order = without_base(_layers_order);
    auto it = std::find(order.begin(), order.end(), key);
    // The end is tested first, since a step past it would not be valid. The second test stops the
    // lowest layer from sinking below the base.
    if (it == order.end() || it + 1 == order.end()) return;
    std::iter_swap(it, it + 1);
    if (contains(_layers_order, BASE)) order.push_back(BASE);
    _layers_order = order;
    _rebuild_list();
    _refresh_preview();
    _persist_layers_order_to_asset();
}

void ShaderStudioWidget::_persist_layers_order_to_asset() {
    // A stack that is not the current product's own (after a new product list, or once its product
    // was removed) must not write its order into whichever product now has that index.
    if (!records_are_current()) return;
    if (Json* asset = current_asset()) (*asset)["shader_layers_order"] = order_json(_layers_order);
    // Runs after the current product has its own order, and does nothing unless syncing is
    // switched on.
    _sync_layers_order_across_assets();
}

// Gives the other products the same relative order without adding layers to them. With the order
// A, B, C here and the layers D, C, A there, the other product gets A, C, D and then the base.
void ShaderStudioWidget::_sync_layers_order_across_assets() {
    if (!chk_sync_layers->isChecked() || !_project_assets || !_project_assets->is_array() ||
        _project_assets->empty() || !records_are_current())
        return;
    const std::vector<std::string> order = without_base(_layers_order);
    for (int i = 0; i < static_cast<int>(_project_assets->size()); ++i) {
        Json& asset = (*_project_assets)[static_cast<size_t>(i)];
        if (i == _current_asset_idx || !asset.is_object()) continue;
        const std::vector<std::string> available = available_names(asset);
        Json next = Json::array();
        for (const std::string& k : order)
            if (contains(available, k)) next.push_back(k);
        // Layers that the current product does not have keep their own sequence and follow the
        // shared ones.
        for (const std::string& k : available)
            if (!contains(order, k)) next.push_back(k);
        next.push_back(BASE);
        asset["shader_layers_order"] = std::move(next);
    }
}

// Saved names come first, layers the saved order does not know follow in their present sequence,
// and the base goes last. Saved B, X, A over a present C, B, A and the base gives B, A, C, base: X
// has no layer here.
void ShaderStudioWidget::_apply_saved_layers_order() {
    Json* asset = current_asset();
    if (!asset) return;
    const std::vector<std::string> saved = text_list(find_key(*asset, "shader_layers_order"));
    if (saved.empty()) return;
    std::vector<std::string> order;
    // A name needs both a record and a row, otherwise the layout would have nothing to place for
    // it. The last test drops names saved twice.
    for (const std::string& k : saved)
        if (k != BASE && _layer_data.contains(k) && _layer_items.count(k) && !contains(order, k))
            order.push_back(k);
    for (const std::string& k : _layers_order)
        if (k != BASE && !contains(order, k)) order.push_back(k);
    if (contains(_layers_order, BASE)) order.push_back(BASE);
    _layers_order = order;
    _rebuild_list();
}

// Brings edits still in the panel into the selected record, so that persisting does not write
// values older than those on screen.
void ShaderStudioWidget::_merge_mat_panel_into_layer_data() {
    if (!_selected) return;
    auto it = _layer_data.find(*_selected);
    if (it == _layer_data.end() || !it->is_object()) return;
    mat_panel->save_current();
    merge_values(*it, mat_panel->get_values());
}

// Takes the panel's values into the selected record, repaints its row, and with syncing on copies
// the same values to the layer of that name in the other products. The preview is refreshed even
// without a selection.
void ShaderStudioWidget::_on_mat_changed() {
    mat_panel->save_current();
    auto it = _selected ? _layer_data.find(*_selected) : _layer_data.end();
    if (it != _layer_data.end() && it->is_object()) {
        const Json values = mat_panel->get_values();
        merge_values(*it, values);
        // Rows carry captions, so each one is turned into a key before it is compared; the base
        // would not match otherwise.
        for (auto& [k, row] : _layer_items)
            if (_key(row->name) == *_selected)
                row->set_material(_qcolor_from_material(*it, "diffuse", DEFAULT_DIFFUSE),
                                  value_or(*it, "metallic", 0.0), value_or(*it, "roughness", 0.2));
        if (chk_sync_layers->isChecked() && records_are_current()) {
            for (int i = 0; i < static_cast<int>(_project_assets->size()); ++i) {
                Json& asset = (*_project_assets)[static_cast<size_t>(i)];
                if (i == _current_asset_idx || !asset.is_object()) continue;
                // Indexing creates the member as null when it is missing, and the next line turns
                // that into an object.
                Json& materials = asset["shader_materials"];
                if (!materials.is_object()) materials = Json::object();
                Json& entry = materials[*_selected];
                // A product that does not have this layer yet gets an entry with the synced
                // defaults, over which the panel values are then laid.
                if (!entry.is_object()) entry = synced_layer_material();
                // Only the panel values are copied; an existing mask path, group or enabled state
                // in the other product stays as it is.
                merge_values(entry, values);
            }
            // Comes after the entries are written, because available_names reads them and a layer
            // just added must appear in the order.
            _sync_layers_order_across_assets();
        }
    }
    _refresh_preview();
}

void ShaderStudioWidget::on_asset_selected(int index, bool refresh_preview) {
    if (index < 0 || !_project_assets || !_project_assets->is_array() ||
        index >= static_cast<int>(_project_assets->size()))
        return;
    // Has to happen before the index changes, since persisting writes to whichever product is
    // current.
    if (_current_asset_idx >= 0 && _current_asset_idx != index) persist_current_asset_materials();
    // Tells a mask walk that is waiting in its event loop that its records are gone, so it stops
    // instead of writing paths into the new ones.
    ++records_epoch_;
    _current_asset_idx = index;
    // Copies again, because _remove_layer changes both containers while they are walked.
    for (const std::string& key : std::vector<std::string>(_layers_order)) _remove_layer(key);
    // Rows that fell out of the order (none when the invariants hold) go too.
    for (const auto& [key, c] : std::map<std::string, QWidget*>(_layer_containers)) _remove_layer(key);

    Json records = Json::object();
    if (const Json* asset = current_asset())
        if (const Json* m = find_key(*asset, "shader_materials")) {
            const Json stored = _deserialize_shader_materials(*m);
            // Entries that are not objects are left out, so the rest of the studio finds only
            // proper records from a saved product.
            for (const auto& [key, rec] : stored.items())
                if (rec.is_object()) records[key] = rec;
        }
    for (auto& [key, rec] : records.items())
        if (!rgb_from_json(rec.value("diffuse", Json()))) rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    _layer_data = std::move(records);
    // Set together with the new records; from here on records_are_current allows them to be
    // written back.
    _layer_data_source_idx = index;
    _rebuild_layers_ui_from_data(refresh_preview);
}

void ShaderStudioWidget::_rebuild_layers_ui_from_data(bool refresh_preview) {
    if (!_layer_data.contains(BASE))
        _layer_data[BASE] =
            new_base_layer_material(_base_path.isEmpty() ? Json(nullptr) : Json(_base_path.toStdString()));
    // The names in saved order, then the remaining records. Each added row goes on top, so a saved
    // A, B, base first appears as B, A, base, and _apply_saved_layers_order then puts A above B.
    std::vector<std::string> names;
    if (const Json* asset = current_asset())
        for (const std::string& k : text_list(find_key(*asset, "shader_layers_order")))
            if (_layer_data.contains(k) && !contains(names, k)) names.push_back(k);
    for (const auto& [k, rec] : _layer_data.items())
        if (!contains(names, k)) names.push_back(k);
    for (const std::string& k : names)
        if (!_layer_items.count(k)) _add_layer_item(k);
    _apply_saved_layers_order();
    if (refresh_preview) _refresh_preview();
    _on_selected(QStringLiteral("Base color"));
    _highlight(QString::fromStdString(BASE));
}

// Panel edits are merged first, then the records are serialised and stored with their order. If
// the records belong to no current product, nothing is written, not even the panel edits.
void ShaderStudioWidget::persist_current_asset_materials() {
    if (!records_are_current()) return;
    Json* asset = current_asset();
    if (!asset) return;
    _merge_mat_panel_into_layer_data();
    (*asset)["shader_materials"] = _serialize_shader_materials(_layer_data);
    (*asset)["shader_layers_order"] = order_json(_layers_order);
}

void ShaderStudioWidget::flush_materials_to_project_assets() {
    if (!_project_assets || !_project_assets->is_array() || _project_assets->empty()) return;
    // The current product is written from the live records first. The loop then passes its stored
    // materials through the serialiser a second time, so the serialiser has to accept records it
    // has already converted.
    persist_current_asset_materials();
    for (Json& asset : *_project_assets) {
        if (!asset.is_object()) continue;
        auto it = asset.find("shader_materials");
        if (it != asset.end() && it->is_object() && !it->empty()) *it = _serialize_shader_materials(*it);
    }
}

// Keeps the stored indices on the same products after the list has shrunk. When product 2 is
// removed, 1 stays, 5 becomes 4 and 2 becomes -1; with -1 as the current index nothing is written
// back.
void ShaderStudioWidget::_on_products_removed(int index) {
    for (int* i : {&_current_asset_idx, &_layer_data_source_idx, &_last_shader_mask_asset_idx}) {
        if (*i == index)
            *i = -1;
        else if (*i > index)
            --*i;
    }
}

void ShaderStudioWidget::clear_for_new_session() {
    set_project_assets(_project_assets);  // no write-back reaches the new list
    for (const std::string& key : std::vector<std::string>(_layers_order)) _remove_layer(key);
    // Removes containers whose key is no longer in the order, so that no row stays behind in the
    // layout.
    for (const auto& [key, c] : std::map<std::string, QWidget*>(_layer_containers)) _remove_layer(key);
    _layer_data = Json::object();
    _layers_order.clear();
    _layer_items.clear();
    _selected.reset();
    // With both indices at -1, records_are_current stays false until a product is selected.
    _current_asset_idx = -1;
    _layer_data_source_idx = -1;
    if (viewer) {
        viewer->mesh_points.clear();
        viewer->mesh_indices.clear();
        viewer->mesh_counts.clear();
        // The mesh is announced as changed before the viewer updates, the same order as when a
        // mesh is loaded, so the old model leaves the view.
        viewer->mesh_changed();
        viewer->on_mesh_updated();
    }
}

}  // namespace brelvik
