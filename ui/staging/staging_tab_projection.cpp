// The projection controls of the PREVIEW PROJECTION page: the record they show, its emission into
// the products and the view, the ratio lock of the two scales, the type and UV-source switches,
// the first panel of a box unwrap, Reset, Fit to Mesh and the records the view sends back.
#include "core/base/model_path.h"
#include "core/mask/box_unwrap.h"
#include "ui/staging/staging_host.h"
#include "ui/staging/staging_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace brelvik {

// Builds the record from the controls alone and touches neither the product nor the view.
// "planar_front_only" can be true only for type Planar, whatever state the hidden box has.
Json StagingWidget::projection_from_controls() const {
    const QString type = combo_proj_type->currentText();
    Json p = Json::object();
    p["type"] = type.toStdString();
    p["axis"] = combo_axis->currentText().toStdString();
    p["scale_u"] = spin_scale_u->value();
    p["scale_v"] = spin_scale_v->value();
    p["offset_x"] = spin_off_x->value();
    p["offset_y"] = spin_off_y->value();
    p["rotation"] = spin_rotation->value();
    p["planar_front_only"] = type == "Planar" && chk_planar_front_only->isChecked();
    return p;
}

// The pointer leads into the shared list itself, so writing through it changes the product. Don't
// keep it across processEvents or anything else that may change the list; ask for it again. It is
// null without a list, for an index outside it and for an entry that is no object.
Json* StagingWidget::selected_asset() {
    if (!_project_assets || !_project_assets->is_array()) return nullptr;
    const int i = active_asset_combo->currentIndex();
    if (i < 0 || static_cast<size_t>(i) >= _project_assets->size()) return nullptr;
    Json& asset = (*_project_assets)[static_cast<size_t>(i)];
    return asset.is_object() ? &asset : nullptr;
}

// The common exit for edits: the record goes into the selected product first, then to the
// listeners of projection_changed, then to the view if they have not applied it. Without a
// selected product only the storing is skipped.
void StagingWidget::emit_projection_change() {
    const Json record = projection_from_controls();
    if (Json* asset = selected_asset()) {
        const std::string mode = radio_uv_custom->isChecked() ? "Custom" : "Original";
        (*asset)["projection_params"] = record;
        (*asset)["uv_source_mode"] = mode;
        const std::string model = value_or(*asset, "obj_path", "");
        if (!model.empty()) {
            // Products on the same model file get the same record and UV mode. A product with an
            // empty path matches none, so products without a model don't overwrite each other.
            for (Json& other : *_project_assets) {
                if (&other == asset || !other.is_object()) continue;
                const std::string path = value_or(other, "obj_path", "");
                if (path.empty() || !same_model_path(path, model)) continue;
                other["projection_params"] = record;
                other["uv_source_mode"] = mode;
            }
        }
    }
    // The window applies the record as it receives it; a second, identical application is skipped.
    const uint64_t applied = viewer->projection_applications;
    emit projection_changed(record);
    // Both tests are needed. An unchanged counter means that no listener applied anything, and a
    // changed one may stem from a different record, which the comparison with
    // last_projection_params finds.
    if (viewer->projection_applications == applied || viewer->last_projection_params != record)
        viewer->apply_projection(record);
}

// The ratio is u / v. With u = 2 and v = 1 it is 2, so under the lock a new u of 3 sets v to 3 / 2
// = 1.5. Unlocked, the edit changes the ratio instead, except while v is 0, when the old ratio
// stays.
void StagingWidget::_on_scale_u_changed(double value) {
    if (_is_updating_scale) return;
    if (btn_lock_ratio->isChecked()) {
        // Setting the other spin box runs its handler, which returns at once on this flag.
        // Otherwise it would set this box in turn and emit a second time.
        _is_updating_scale = true;
        spin_scale_v->setValue(value / _scale_ratio);
        _is_updating_scale = false;
    } else if (spin_scale_v->value() > 0) {
        _scale_ratio = value / spin_scale_v->value();
    }
    emit_projection_change();
}

// The mirror of _on_scale_u_changed, multiplying where that one divides: with a ratio of 2, a new
// v of 0.5 sets u to 1.
void StagingWidget::_on_scale_v_changed(double value) {
    if (_is_updating_scale) return;
    if (btn_lock_ratio->isChecked()) {
        _is_updating_scale = true;
        spin_scale_u->setValue(value * _scale_ratio);
        _is_updating_scale = false;
    } else if (value > 0) {
        _scale_ratio = spin_scale_u->value() / value;
    }
    emit_projection_change();
}

void StagingWidget::_on_lock_ratio_toggled(bool checked) {
    // Takes the ratio from the values on show when the lock goes on, as they may have been set
    // with signals blocked. A v of 0 keeps the earlier ratio.
    if (checked && spin_scale_v->value() > 0) _scale_ratio = spin_scale_u->value() / spin_scale_v->value();
}

void StagingWidget::_apply_projection_type_ui_visibility(const QString& type) {
    front_face_row->setVisible(type == "Unwrap_uv");
    const bool planar = type == "Planar";
    chk_planar_front_only->setVisible(planar);
    // Unticking can emit a signal of the box, so a caller that wants none has to block
    // chk_planar_front_only first, as on_proj_type_changed does.
    if (!planar) chk_planar_front_only->setChecked(false);
}

// Axis, front-only box and model are settled with their signals held back, then the new type is
// emitted. The blockers end with the inner scope, before the fit.
void StagingWidget::on_proj_type_changed(const QString& type) {
    {
        const QSignalBlocker axis_quiet(combo_axis);
        const QSignalBlocker scale_quiet(spin_scale_u);
        if (type == "Cylindrical" || type == "Spherical") {
            combo_axis->setCurrentText("+Y");
        } else if (type == "Planar") {
            const QString axis = combo_axis->currentText();
            // Planar keeps an axis that already lies along Z: "-Z" stays, while "+Y" becomes "+Z".
            if (axis != "+Z" && axis != "-Z") combo_axis->setCurrentText("+Z");
        }
        {
            // Unticking the box for another type is part of this one change, not an edit of its own.
            const QSignalBlocker box_quiet(chk_planar_front_only);
            _apply_projection_type_ui_visibility(type);
        }
        // Choosing the box unwrap loads the model again, because load_usd is the call that takes
        // the rectangles and the panel offset.
        if (type == "Unwrap_uv" && _main_window_ref() && selected_asset()) {
            const QSignalBlocker type_quiet(combo_proj_type);
            reload_selected_model("Running Smart UV Remapping... Please wait.");
        }
        emit_projection_change();
    }
    // Every type starts from a fitted scale, zero offsets and zero rotation.
    fit_projection_logic();
}

// `value` only feeds the status text. The offset that takes effect is read by load_model from the
// current item of spin_front_face.
void StagingWidget::_on_front_face_changed(int value) {
    if (combo_proj_type->currentText() != "Unwrap_uv" || !_main_window_ref() || !selected_asset()) return;
    reload_selected_model(QString("Rotating front face (offset %1)...").arg(value));
}

void StagingWidget::set_mapping_groups_enabled(bool custom) {
    proj_group->setEnabled(custom);
    trans_group->setEnabled(custom);
}

// Switching to Custom stores and applies the record on show. Switching to Original writes only the
// mode, so the stored projection is still there when the user switches back.
void StagingWidget::on_uv_source_changed() {
    const bool custom = radio_uv_custom->isChecked();
    viewer->set_uv_source(custom ? "Custom" : "Original");
    set_mapping_groups_enabled(custom);
    if (custom) {
        emit_projection_change();
    } else if (Json* asset = selected_asset()) {
        (*asset)["uv_source_mode"] = "Original";
    }
}

void StagingWidget::reset_projection_logic() { viewer->reset_projection(); }

// The region to fit comes from the host's page first, then from the product's "roi". With neither,
// the view gets no region.
void StagingWidget::fit_projection_logic() {
    std::optional<QRectF> roi;
    if (StagingHost* host = _main_window_ref()) roi = host->staging_page_roi();
    if (!roi)
        if (const Json* asset = selected_asset())
            if (const Json* r = find_key(*asset, "roi")) roi = norm_rect_from_json(*r);
    viewer->fit_to_mesh(roi);
}

// Takes a record into both the product and the controls without emitting projection_changed.
void StagingWidget::update_ui_from_projection(const Json& params) {
    if (!params.is_object()) return;
    if (Json* asset = selected_asset()) {
        Json& stored = (*asset)["projection_params"];
        if (!stored.is_object()) stored = Json::object();
        // Merged key by key, so a partial record such as {"scale_u": 2} changes that one value and
        // keeps the others.
        for (auto it = params.begin(); it != params.end(); ++it) stored[it.key()] = it.value();
    }
    // With all of these blocked, filling the controls does not run their change handlers, which
    // would emit half-filled records.
    const QSignalBlocker b1(spin_scale_u), b2(spin_scale_v), b3(spin_rotation), b4(spin_off_x),
        b5(spin_off_y);
    const QSignalBlocker b6(combo_proj_type), b7(combo_axis), b8(chk_planar_front_only);
    // A key that is missing or of the wrong type leaves its control as it is.
    const auto number = [&](const char* key, QDoubleSpinBox* spin) {
        if (const Json* v = find_key(params, key); v && v->is_number()) spin->setValue(v->get<double>());
    };
    const auto text = [&](const char* key, QComboBox* combo) {
        if (const Json* v = find_key(params, key); v && v->is_string()) {
            const int i = combo->findText(QString::fromStdString(v->get<std::string>()));
            if (i >= 0) combo->setCurrentIndex(i);  // a type the combo does not list leaves it
        }
    };
    text("type", combo_proj_type);
    text("axis", combo_axis);
    number("scale_u", spin_scale_u);
    number("scale_v", spin_scale_v);
    number("rotation", spin_rotation);
    number("offset_x", spin_off_x);
    number("offset_y", spin_off_y);
    if (const Json* v = find_key(params, "planar_front_only"); v && v->is_boolean())
        chk_planar_front_only->setChecked(v->get<bool>());
    const Json* type = find_key(params, "type");
    // Runs after the box was set, so a record with type "Cylindrical" and planar_front_only true
    // still ends up unticked. The type comes from the record even when the combo does not list it.
    _apply_projection_type_ui_visibility(type && type->is_string()
                                             ? QString::fromStdString(type->get<std::string>())
                                             : combo_proj_type->currentText());
    // The scale handlers were blocked, so the ratio is renewed here. It uses the record's own
    // numbers, which a spin box may have rounded or clamped: 3 and 2 give 1.5. A v of 0 keeps the
    // old ratio.
    const double su = value_or(params, "scale_u", spin_scale_u->value());
    const double sv = value_or(params, "scale_v", spin_scale_v->value());
    if (sv > 0) _scale_ratio = su / sv;
}

}  // namespace brelvik
