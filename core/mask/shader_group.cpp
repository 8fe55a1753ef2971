/*
 * Builds the JSON records for shader groups and their layer entries, edits a group's entry list in
 * place, and rebuilds stored group lists in one fixed shape. The entry makers just return records;
 * add_group_entry or store_raster_entry puts them into a group. Lookup, insertion and removal
 * compare ids through entry_id_text, so a numeric id 12 and the string "12" are the same entry. No
 * state is kept between calls; the caller owns the group and passes it in.
 */
#include "core/mask/shader_group.h"

#include "core/base/json_io.h"
#include "core/base/py_format.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace brelvik {

namespace {

std::string random_suffix() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString();
}

// The name's text the way str() gives it.
std::string name_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_number_integer()) return v.dump();
    if (v.is_number_float()) return py_float_repr(v.get<double>());
    return write_json(v);
}

// Decides by truthiness, as Python would: false, 0, "" and empty lists or maps count as no name. A
// string of blanks still passes, because nothing is trimmed here.
bool non_empty_name(const Json* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    if (v->is_array() || v->is_object()) return !v->empty();
    return true;
}

}  // namespace

std::string entry_id_text(const Json& id) {
    // A null id has the same text as the string "None", so the two compare equal.
    if (id.is_null()) return "None";
    return name_text(id);
}

Json make_group(const std::string& name) { return Json{{"name", name}, {"layers", Json::array()}}; }

Json make_color_entry(const std::string& color_key) {
    return Json{{"id", color_key}, {"name", color_key}, {"type", "Color"}};
}

Json make_element_entry(const std::string& element_type, const std::string& element_id,
                        const std::string& color_key) {
    QString type = QString::fromStdString(element_type).toLower();
    if (!type.isEmpty()) type[0] = type[0].toUpper();
    // Cut by characters, not bytes, so a multi-byte ink name is never split.
    const QList<uint> key = QString::fromStdString(color_key).toUcs4();
    QString shown = QString::fromStdString(color_key);
    // Up to 20 characters are shown whole; a key of 21 keeps 20 and gains the dots, 23 in all.
    if (key.size() > 20)
        shown = QString::fromUcs4(reinterpret_cast<const char32_t*>(key.constData()), 20) + "...";
    const QString name = type + " " + QString::fromStdString(element_id) + " - " + shown;
    return Json{{"id", element_id}, {"name", name.toStdString()}, {"type", "Element"}};
}

Json make_layer_entry(const Json& layer_record) {
    const Json* id = find_key(layer_record, "id");
    const Json* name = find_key(layer_record, "name");
    const Json* type = find_key(layer_record, "type");
    Json entry = Json::object();
    // The name stands in only when the id key is absent; an id stored as null stays null.
    entry["id"] = id ? *id : (name ? *name : Json());
    entry["name"] = name ? *name : Json();
    entry["type"] = type && !type->is_null() ? *type : Json("Layer");
    return entry;
}

Json make_shape_entry(const Json& shape_data) {
    const std::string kind = value_or(shape_data, "type", "");
    return Json{{"id", "shape_" + random_suffix()},
                {"name", "Custom Shape (" + kind + ")"},
                {"type", "Shape"},
                {"shape_data", shape_data}};
}

Json make_raster_entry(const QString& raster_path) {
    // The id is new on each call, even for the same path, so an id check cannot spot a repeated
    // mask; store_raster_entry replaces by type instead.
    return Json{{"id", "raster_" + random_suffix()},
                {"name", "Painted Mask"},
                {"type", "Raster"},
                {"raster_path", raster_path.toStdString()}};
}

bool group_has_entry(const Json& group, const Json& id) {
    const Json* layers = find_key(group, "layers");
    if (!layers || !layers->is_array()) return false;
    const std::string wanted = entry_id_text(id);
    for (const auto& e : *layers)
        if (const Json* eid = find_key(e, "id"); eid && entry_id_text(*eid) == wanted) return true;
    return false;
}

bool add_group_entry(Json& group, const Json& entry) {
    const Json* id = find_key(entry, "id");
    if (group_has_entry(group, id ? *id : Json())) return false;
    // Indexing creates a missing key as null, which the next line turns into a list.
    Json& layers = group["layers"];
    if (!layers.is_array()) layers = Json::array();
    layers.push_back(entry);
    return true;
}

bool remove_group_entry(Json& group, const Json& id) {
    // contains() comes first because indexing would add an empty "layers" key to a group that has
    // none.
    Json* layers = group.is_object() && group.contains("layers") ? &group["layers"] : nullptr;
    if (!layers || !layers->is_array()) return false;
    const std::string wanted = entry_id_text(id);
    for (auto it = layers->begin(); it != layers->end(); ++it) {
        if (const Json* eid = find_key(*it, "id"); eid && entry_id_text(*eid) == wanted) {
            // Erasing invalidates the iterator, so the loop must end here; one call removes one
            // entry.
            layers->erase(it);
            return true;
        }
    }
    return false;
}

void store_raster_entry(Json& group, const Json& raster_entry) {
    Json& layers = group["layers"];
    if (!layers.is_array()) layers = Json::array();
    Json kept = Json::array();
    for (auto& e : layers)
        if (value_or(e, "type", "") != "Raster") kept.push_back(std::move(e));
    kept.push_back(raster_entry);
    layers = std::move(kept);
}

Json normalize_shader_groups(const Json& groups) {
    Json out = Json::array();
    // A scalar has to be turned away first, since iterating one would yield the value itself and a
    // lone string would pass as a group.
    if (!groups.is_array() && !groups.is_object()) return out;
    for (const auto& g : groups) {  // a map's values, in order
        if (g.is_object()) {
            const Json* name = find_key(g, "name");
            if (!non_empty_name(name)) continue;
            // Building a fresh record drops other keys, such as "roi_rect".
            Json rec = Json::object();
            rec["name"] = name_text(*name);
            const Json* type = find_key(g, "type");
            rec["type"] = type && !type->is_null() ? *type : Json("Group");
            Json layers = Json::array();
            if (const Json* l = find_key(g, "layers"); l && l->is_array())
                for (const auto& e : *l)
                    if (e.is_object()) layers.push_back(e);
            rec["layers"] = std::move(layers);
            out.push_back(std::move(rec));
        } else if (g.is_string()) {
            const QString text = QString::fromStdString(g.get<std::string>()).trimmed();
            if (text.isEmpty()) continue;
            out.push_back(Json{{"name", text.toStdString()}, {"type", "Group"}, {"layers", Json::array()}});
        }
    }
    return out;
}

}  // namespace brelvik
