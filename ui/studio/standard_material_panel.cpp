/*
 * Turns one layer's material record into a full value set and lists it as pairs of name and text
 * labels. Loading a layer fills values_ and rebuilds the rows; an edit made in code is merged into
 * values_, copied into _data_store under the shown key, redrawn and then signalled. Until the
 * first load there is no key, so nothing is stored and the panel stays disabled.
 */
#include "ui/studio/standard_material_panel.h"

#include "core/base/py_format.h"
#include "core/material/layer_material.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brelvik {

// A record that is not an object counts as empty, so the result then consists of defaults alone.
Json material_value_set(const std::string& key, const Json& record) {
    const Json& rec = record.is_object() ? record : Json::object();
    Json v = Json::object();
    v["diffuse"] = rgb_to_json(material_color(rec, "diffuse", DEFAULT_DIFFUSE));
    // Without a stored choice the default depends on the key: true for the base layer, false for
    // the others.
    v["use_label_artwork"] = value_or(rec, "use_label_artwork", key == BASE_LAYER_KEY);
    v["metallic"] = value_or(rec, "metallic", 0.0);
    v["roughness"] = value_or(rec, "roughness", 0.2);
    v["reflection"] = value_or(rec, "reflection", 0.5);
    v["coating"] = value_or(rec, "coating", 0.0);
    v["coat_roughness"] = value_or(rec, "coat_roughness", 0.03);
    v["opacity"] = value_or(rec, "opacity", 1.0);
    v["emission_strength"] = value_or(rec, "emission_strength", 0.0);
    v["emission_color"] = rgb_to_json(material_color(rec, "emission_color", {0, 0, 0}));
    v["sheen"] = value_or(rec, "sheen", 0.0);
    v["sheen_roughness"] = value_or(rec, "sheen_roughness", 0.5);
    add_thin_film_fields(v, thin_film_of(rec));
    return v;
}

StandardMaterialPanel::StandardMaterialPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("mat_panel");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#mat_panel { background: #161616; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    title_ = new QLabel(this);
    title_->setObjectName("mat_panel_title");
    title_->setStyleSheet("font-size: 13px; font-weight: bold; color: #DDD;");
    layout->addWidget(title_);
    rows_ = new QFormLayout();
    rows_->setVerticalSpacing(2);
    layout->addLayout(rows_);
    layout->addStretch();
    setEnabled(false);  // until a layer is shown
}

void StandardMaterialPanel::load_layer(const std::string& key, const Json& record) {
    key_ = key;
    // The record passed in decides what is shown; an entry already in _data_store for this key is
    // not consulted.
    values_ = material_value_set(key, record);
    show_values();
    setEnabled(true);
}

void StandardMaterialPanel::save_current() {
    if (key_) _data_store[*key_] = values_;
}

Json StandardMaterialPanel::get_values() const { return values_; }

void StandardMaterialPanel::set_values(const Json& values) {
    // Merges only keys that values_ already holds: {"metallic": 0.7, "foo": 1} changes metallic
    // and drops foo. Before the first load values_ is empty, so nothing matches.
    if (values.is_object())
        for (const auto& [k, v] : values.items())
            if (values_.contains(k)) values_[k] = v;
    if (key_) {
        _data_store[*key_] = values_;
        show_values();
    }
    emit changed();
}

// Rebuilds the rows from scratch; removeRow also deletes the row's labels, so no pointer to one
// may be kept across calls.
void StandardMaterialPanel::show_values() {
    title_->setText(QString::fromStdString(format_layer_material_title(key_.value_or(""))));
    while (rows_->rowCount() > 0) rows_->removeRow(0);
    for (const auto& [k, v] : values_.items()) {
        std::string text;
        // An integer such as 1 is not a JSON float, so it takes the write_json path along with
        // booleans and colour arrays.
        if (v.is_number_float())
            text = format_fixed(v.get<double>(), 3);
        else
            text = write_json(v);
        auto* name = new QLabel(QString::fromStdString(k), this);
        name->setStyleSheet("color: #777; font-size: 10px;");
        auto* value = new QLabel(QString::fromStdString(text), this);
        value->setStyleSheet("color: #BBB; font-size: 10px;");
        rows_->addRow(name, value);
    }
}

}  // namespace brelvik
