/*
 * Joins a product's list position and three of its values into one text and hashes that to a short
 * name. The value writer calls itself for list entries and decides the exact characters that are
 * hashed, so a change to its spelling, spacing or quoting changes the keys.
 */
#include "core/base/product_key.h"

#include "core/base/digest.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"

namespace brelvik {
namespace {

// Python's truth of a value: the "else" of the key's identity and model.
bool truthy(const Json* v) {
    // A member that is missing arrives as a null pointer and counts the same as a JSON null.
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_integer()) return v->get<long long>() != 0;
    if (v->is_number_unsigned()) return v->get<unsigned long long>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return !v->empty();  // lists, records
}

// `quote_text` is off for the value itself and on for list entries; the quotes keep ["a, b"] apart
// from ["a", "b"].
void append_text(std::string& out, const Json& v, bool quote_text) {
    if (v.is_null()) {
        out += "None";
    } else if (v.is_boolean()) {
        out += v.get<bool>() ? "True" : "False";
    } else if (v.is_number_integer()) {
        out += std::to_string(v.get<long long>());
    } else if (v.is_number_unsigned()) {
        out += std::to_string(v.get<unsigned long long>());
    } else if (v.is_number_float()) {
        out += py_float_repr(v.get<double>());
    } else if (v.is_string()) {
        if (quote_text)
            out += write_json(v);
        else
            out += v.get<std::string>();
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& e : v) {
            if (!first) out += ", ";
            first = false;
            append_text(out, e, true);
        }
        out += ']';
    } else {
        out += write_json(v);
    }
}

}  // namespace

std::string key_value_text(const Json& value) {
    std::string out;
    append_text(out, value, false);
    return out;
}

std::string _shader_asset_key(const Json& project_assets, int index, std::string_view none_text) {
    if (!project_assets.is_array() || index < 0 || index >= static_cast<int>(project_assets.size()))
        return std::string(none_text);
    const Json& asset = project_assets[static_cast<size_t>(index)];
    const Json* id = find_key(asset, "id");
    const Json* name = find_key(asset, "name");
    // An `id` of "" or 0 also falls through to `name`.
    const Json* identity = truthy(id) ? id : truthy(name) ? name : nullptr;
    const Json* model = find_key(asset, "obj_path");
    const Json* roi = find_key(asset, "roi");

    // Index 2 with id "CAP", model "m.obj" and ROI [0, 0.5] hashes "2|CAP|m.obj|[0, 0.5]". The
    // bars are written even around empty parts, so a value cannot slide into its neighbour's
    // place.
    std::string text = std::to_string(index);
    text += '|';
    if (identity) text += key_value_text(*identity);
    text += '|';
    if (truthy(model)) text += key_value_text(*model);
    text += '|';
    text += key_value_text(roi ? *roi : Json());
    return md5_hex(text).left(12).toStdString();
}

}  // namespace brelvik
