#include "ui/studio/standard_material_panel.h"

#include "core/material/layer_material.h"
#include "core/material/material_presets_catalog.h"
#include "ui/studio/artwork_check_box.h"
#include "ui/studio/color_button.h"
#include "ui/studio/material_preset_gallery.h"
#include "ui/studio/param_spin_box.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/layer_material_colors.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brelvik {
namespace {

// One sheet for the whole panel, keyed by object names, so that a row costs no sheet of its own.
const char* const PANEL_STYLE = R"(
QLabel#preset_label { color: #888; font-size: 10px; }
QComboBox#preset_combo { background-color: #1E1E1E; color: #DDD; border: 1px solid #3A3A3A;
                         padding: 1px 6px; font-size: 10px; }
QPushButton#preset_gallery_btn { background-color: #2A2A2A; color: white; border: 2px solid #00A3FF;
                                 border-radius: 4px; font-weight: bold; font-size: 10px; padding: 2px 8px; }
QPushButton#preset_gallery_btn:hover { background-color: #003D5C; border: 2px solid #55B5FF; }
QPushButton#preset_gallery_btn:pressed { background-color: #002233; }
QPushButton#preset_gallery_btn:disabled { background-color: #333333; color: #777777;
                                          border: 2px solid #444444; }
QFrame#diffuse_block { border: 1px solid #3A3A3A; border-radius: 4px; background-color: #121212; }
QFrame#param_group { border: 1px solid #333333; border-radius: 4px; background-color: #101010; }
QLabel#group_heading { color: #6E9FD4; font-size: 10px; font-weight: 700; letter-spacing: 0.5px;
                       border: none; background: transparent; }
QLabel#row_label { color: #AAA; font-size: 10px; border: none; background: transparent; }
QSlider#row_slider { background: transparent; border: none; }
QSlider#row_slider::groove:horizontal { height: 4px; background: #333; border-radius: 2px; }
QSlider#row_slider::sub-page:horizontal { background: #00A3FF; border-radius: 2px; }
QSlider#row_slider::handle:horizontal { background: #00A3FF; width: 12px; height: 12px; margin: -4px 0px;
                                        border-radius: 6px; }
QDoubleSpinBox#row_box { color: #6EB5FF; font-size: 10px; font-weight: bold; background-color: #141414;
                         border: 1px solid #333; border-radius: 2px; padding: 0px 2px; }
QDoubleSpinBox#row_box:focus { border: 1px solid #00A3FF; }
QDoubleSpinBox#row_box:disabled { color: #444; border: 1px solid #252525; }
QPushButton#emission_color_btn { background-color: transparent; border: none; padding: 0px; }
)";

// "border: none" first: Qt draws a lone bottom border only once the other sides are set.
const char* const TITLE_IDLE_STYLE =
    "color: #EDEDED; font-size: 12px; font-weight: 600; padding-bottom: 4px;"
    " border: none; border-bottom: 1px solid #3A3A3A;";

const QColor BASE_TITLE_TINT(126, 176, 218);
const QColor DEFAULT_PRESET_DIFFUSE(200, 200, 200);

QString tip_artwork() {
    return "When checked, the label texture (base.png) drives albedo inside the mask region. When "
           "unchecked, only the Diffuse color is used (independent PBR).";
}

QString tip_strength() {
    return "Emission strength (Principled-style multiplier on emission color). 0 = off, up to 100 in "
           "Shader Studio; recipe exports the value as-is.";
}

QColor preset_colour(const Json& preset, const char* key) {
    const Json* v = find_key(preset, key);
    if (!v) return QColor();
    const auto c = rgb_from_json(*v);
    return c ? to_qcolor(*c) : QColor();
}

struct UnitDefault {
    const char* key;
    double value;
};

// Reader defaults of the nine 0..1 rows, for a loaded record and an applied preset alike.
constexpr UnitDefault UNIT_DEFAULTS[] = {
    {"metallic", 0.0}, {"roughness", 0.2},       {"reflection", 0.5},
    {"coating", 0.0},  {"coat_roughness", 0.03}, {"opacity", 1.0},
    {"sheen", 0.0},    {"sheen_roughness", 0.5}, {"thin_film_weight", 0.0},
};

double unit_default(const std::string& key) {
    for (const UnitDefault& d : UNIT_DEFAULTS)
        if (key == d.key) return d.value;
    return 0.0;
}

}  // namespace

StandardMaterialPanel::StandardMaterialPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("mat_panel");
    build();
    setEnabled(false);  // until the first layer is shown
}

void StandardMaterialPanel::build() {
    setStyleSheet(PANEL_STYLE);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(3);

    title_lbl = new QLabel("Select a layer", this);
    title_lbl->setObjectName("mat_panel_title");
    title_lbl->setFixedHeight(20);
    title_lbl->setStyleSheet(TITLE_IDLE_STYLE);
    layout->addWidget(title_lbl);

    auto* preset_row = new QHBoxLayout();
    preset_row->setSpacing(4);
    auto* preset_label = new QLabel("Preset", this);
    preset_label->setObjectName("preset_label");
    preset_label->setFixedWidth(52);
    _combo_presets = new QComboBox(this);
    _combo_presets->setObjectName("preset_combo");
    _combo_presets->setFixedHeight(22);
    _combo_presets->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _combo_presets->setToolTip(
        "Select a preset to apply Diffuse + PBR values to the active layer immediately.");
    _combo_presets->addItem(QString::fromUtf8("— Select a preset —"));
    _btn_preset_gallery = new QPushButton("Gallery", this);
    _btn_preset_gallery->setObjectName("preset_gallery_btn");
    _btn_preset_gallery->setFixedSize(72, 22);
    _btn_preset_gallery->setCursor(Qt::PointingHandCursor);
    _btn_preset_gallery->setToolTip(
        "Open a visual grid of material presets (swatches). Thumbnails: resources/preset_thumbs/<id>.png");
    preset_row->addWidget(preset_label);
    preset_row->addWidget(_combo_presets, 1);
    preset_row->addWidget(_btn_preset_gallery);
    layout->addLayout(preset_row);
    connect(_combo_presets, &QComboBox::currentIndexChanged, this,
            &StandardMaterialPanel::_on_preset_combo_changed);
    connect(_btn_preset_gallery, &QPushButton::clicked, this, &StandardMaterialPanel::_open_preset_gallery);

    QVBoxLayout* rows = nullptr;
    layout->addWidget(diffuse_block(rows));
    btn_color = new ColorButton(to_qcolor(DEFAULT_DIFFUSE), this, true);
    btn_color->setToolTip("Pick diffuse color");
    rows->addWidget(btn_color);
    chk_use_label_artwork = new ArtworkCheckBox("Use label artwork (base color)", this);
    chk_use_label_artwork->setToolTip(tip_artwork());
    rows->addWidget(chk_use_label_artwork);
    _sl_metallic = _slider_row(rows, "Metallic", 0.0);

    auto [specular, specular_rows] = _param_group("Specular");
    _sl_roughness = _slider_row(specular_rows, "Roughness", 0.2);
    _sl_reflection = _slider_row(specular_rows, "Specular", 0.5);
    layout->addWidget(specular);

    _sl_opacity = _slider_row(layout, "Opacity", 1.0);

    auto [coat, coat_rows] = _param_group("Coat");
    _sl_coating = _slider_row(coat_rows, "Weight", 0.0);
    _sl_coat_roughness = _slider_row(coat_rows, "Roughness", 0.03);
    layout->addWidget(coat);

    auto [emission, emission_rows] = _param_group("Emission");
    btn_emission_color = new ColorButton(QColor(0, 0, 0), this, false);
    // The window's push-button rule would pad the small swatch away; the panel keeps it bare.
    btn_emission_color->setObjectName("emission_color_btn");
    btn_emission_color->setToolTip("Emission color (glow / LED zones)");
    auto* emission_colour_row = new QHBoxLayout();
    emission_colour_row->setContentsMargins(0, 0, 0, 0);
    emission_colour_row->addWidget(btn_emission_color);
    emission_colour_row->addStretch(1);
    emission_rows->addLayout(emission_colour_row);
    _sl_emission_strength =
        _slider_row_range(emission_rows, "Strength", 0.0, EMISSION_STRENGTH_MAX, 0.0,
                          {.decimals = 3, .single_step = 0.05, .tooltip = tip_strength()});
    layout->addWidget(emission);

    auto [sheen, sheen_rows] = _param_group("Sheen");
    _sl_sheen = _slider_row(sheen_rows, "Weight", 0.0);
    _sl_sheen_roughness = _slider_row(sheen_rows, "Roughness", 0.5);
    layout->addWidget(sheen);

    auto [film, film_rows] = _param_group("Thin film");
    _sl_thin_ior = _slider_row_range(
        film_rows, "IOR", THIN_FILM_IOR_MIN, THIN_FILM_IOR_MAX, THIN_FILM_IOR_DEFAULT,
        {.decimals = 3,
         .single_step = 0.001,
         .tooltip = "Thin film IOR (Blender default 1.33). Type a value or use the slider."});
    _sl_thin_thickness = _slider_row_range(
        film_rows, "Thickness (nm)", 0.0, THIN_FILM_THICK_MAX_NM, 0.0,
        {.decimals = 1, .single_step = 0.1, .tooltip = "Film thickness in nm; 0 = effect off in DCC apps."});
    _sl_thin_weight = _slider_row(film_rows, "Weight", 0.0,
                                  {.tooltip = "Preview strength in QVN only. Blender uses Thickness (nm) + "
                                              "IOR, not Weight."});
    layout->addWidget(film);

    _pbr_slider_fields = {{"metallic", _sl_metallic},
                          {"roughness", _sl_roughness},
                          {"reflection", _sl_reflection},
                          {"coating", _sl_coating},
                          {"coat_roughness", _sl_coat_roughness},
                          {"opacity", _sl_opacity},
                          {"sheen", _sl_sheen},
                          {"sheen_roughness", _sl_sheen_roughness},
                          {"thin_film_weight", _sl_thin_weight}};

    fit_row_labels();

    connect(btn_color, &ColorButton::colorChanged, this, &StandardMaterialPanel::_on_any_changed);
    connect(btn_emission_color, &ColorButton::colorChanged, this, &StandardMaterialPanel::_on_any_changed);
    connect(chk_use_label_artwork, &QCheckBox::toggled, this, &StandardMaterialPanel::_on_any_changed);
}

void StandardMaterialPanel::fit_row_labels() {
    // 68 px holds every label in the usual interface fonts; where the system's font is wider, all
    // labels widen together, so that no label is cut and the sliders still line up.
    int width = 68;
    for (const auto* box : findChildren<ParamSpinBox*>()) {
        box->label->ensurePolished();
        width = std::max(width, box->label->fontMetrics().horizontalAdvance(box->label->text()) + 2);
    }
    for (const auto* box : findChildren<ParamSpinBox*>()) box->label->setFixedWidth(width);
}

void StandardMaterialPanel::showEvent(QShowEvent* event) {
    fit_row_labels();  // the window's style sheet, and with it the font, reaches the panel once it is placed
    QWidget::showEvent(event);
}

QFrame* StandardMaterialPanel::diffuse_block(QVBoxLayout*& rows) {
    auto* frame = new QFrame(this);
    frame->setObjectName("diffuse_block");
    rows = new QVBoxLayout(frame);
    rows->setContentsMargins(6, 5, 6, 5);
    rows->setSpacing(3);
    auto* heading = new QLabel("Diffuse", frame);
    heading->setObjectName("group_heading");
    rows->addWidget(heading);
    return frame;
}

std::pair<QFrame*, QVBoxLayout*> StandardMaterialPanel::_param_group(const QString& title) {
    auto* frame = new QFrame(this);
    frame->setObjectName("param_group");
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(2);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName("group_heading");
    outer->addWidget(heading);
    auto* rows = new QVBoxLayout();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    outer->addLayout(rows);
    return {frame, rows};
}

ParamSpinBox* StandardMaterialPanel::_slider_row(QVBoxLayout* layout, const QString& label, double value,
                                                 const UnitRowOptions& options) {
    ParamSpinBox* box = _slider_row_range(layout, label, 0.0, 1.0, value,
                                          {.decimals = 3, .single_step = 0.001, .tooltip = options.tooltip});
    box->unit = true;
    box->setFixedWidth(52);
    box->set_quietly(value);
    for (QWidget* w :
         {static_cast<QWidget*>(box->label), static_cast<QWidget*>(box->slider), static_cast<QWidget*>(box)})
        w->setEnabled(options.enabled);
    return box;
}

ParamSpinBox* StandardMaterialPanel::_slider_row_range(QVBoxLayout* layout, const QString& label, double min,
                                                       double max, double value,
                                                       const RangeRowOptions& options) {
    QWidget* owner = layout->parentWidget() ? layout->parentWidget() : this;
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto* name = new QLabel(label, owner);
    name->setObjectName("row_label");
    name->setFixedWidth(68);
    auto* slider = new QSlider(Qt::Horizontal, owner);
    slider->setObjectName("row_slider");
    slider->setFixedHeight(16);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setRange(0, options.slider_steps);
    auto* box = new ParamSpinBox(owner);
    box->setObjectName("row_box");
    box->label = name;
    box->slider = slider;
    box->unit = false;
    box->slider_steps = options.slider_steps;
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setDecimals(options.decimals);
    box->setSingleStep(options.single_step.value_or(std::pow(10.0, -options.decimals)));
    box->setRange(min, max);
    box->setFixedWidth(58);
    box->set_quietly(value);
    if (!options.tooltip.isEmpty())
        for (QWidget* w :
             {static_cast<QWidget*>(name), static_cast<QWidget*>(slider), static_cast<QWidget*>(box)})
            w->setToolTip(options.tooltip);

    row->addWidget(name);
    row->addWidget(slider, 1);
    row->addWidget(box);
    layout->addLayout(row);
    connect_row(box);
    return box;
}

void StandardMaterialPanel::connect_row(ParamSpinBox* box) {
    connect(box->slider, &QSlider::valueChanged, this, [this, box](int position) {
        {
            const QSignalBlocker blocker(box);
            box->setValue(box->value_at(position));
        }
        _on_any_changed();
    });
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, box](double value) {
        {
            const QSignalBlocker blocker(box->slider);
            box->slider->setValue(box->position_of(value));
        }
        _on_any_changed();
    });
}

double StandardMaterialPanel::_read_unit_slider(const ParamSpinBox* box) { return box->value(); }

double StandardMaterialPanel::_read_range_slider(const ParamSpinBox* box) { return box->value(); }

void StandardMaterialPanel::_set_unit_spin(ParamSpinBox* box, double value) {
    box->set_quietly(std::clamp(value, 0.0, 1.0));
}

void StandardMaterialPanel::_set_range_slider(ParamSpinBox* box, double min, double max, double value) {
    {
        const QSignalBlocker blocker(box);
        box->setRange(min, max);
    }
    box->set_quietly(value);
}

Json StandardMaterialPanel::_read() const {
    Json v = Json::object();
    v["diffuse"] = rgb_to_json(_qcolor_to_pil(btn_color->color()));
    v["use_label_artwork"] = chk_use_label_artwork->isChecked();
    v["metallic"] = _read_unit_slider(_sl_metallic);
    v["roughness"] = _read_unit_slider(_sl_roughness);
    v["reflection"] = _read_unit_slider(_sl_reflection);
    v["coating"] = _read_unit_slider(_sl_coating);
    v["coat_roughness"] = _read_unit_slider(_sl_coat_roughness);
    v["opacity"] = _read_unit_slider(_sl_opacity);
    v["emission_strength"] = _read_range_slider(_sl_emission_strength);
    v["emission_color"] = rgb_to_json(_qcolor_to_pil(btn_emission_color->color()));
    v["sheen"] = _read_unit_slider(_sl_sheen);
    v["sheen_roughness"] = _read_unit_slider(_sl_sheen_roughness);
    Json film = Json::object();
    film["thin_film_ior"] = _read_range_slider(_sl_thin_ior);
    film["thin_film_thickness_nm"] = _read_range_slider(_sl_thin_thickness);
    film["thin_film_weight"] = _read_unit_slider(_sl_thin_weight);
    add_thin_film_fields(v, thin_film_of(film));
    return v;
}

Json StandardMaterialPanel::get_values() const { return _read(); }

Json StandardMaterialPanel::get_all_data() const { return _data_store; }

void StandardMaterialPanel::save_current() {
    if (_current_name) _data_store[*_current_name] = _read();
}

void StandardMaterialPanel::_apply_title_style(const std::string& key, const Json& record) {
    title_lbl->setText(QString::fromStdString(format_layer_material_title(key)));
    QColor tint = BASE_TITLE_TINT;
    if (key != BASE_LAYER_KEY) {
        const Rgb diffuse = material_color(record, "diffuse", DEFAULT_DIFFUSE);
        tint = to_qcolor(_phong_preview_color(diffuse, value_or(record, "metallic", 0.0),
                                              value_or(record, "roughness", 0.2)));
    }
    title_lbl->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 700; padding-bottom: 4px;"
                                     " border: none; border-bottom: 1px solid #3A3A3A;")
                                 .arg(tint.name()));
}

void StandardMaterialPanel::load_layer(const std::string& key, const Json& record) {
    const Json& rec = record.is_object() ? record : Json::object();
    _current_name = key;
    _apply_title_style(key, rec);
    {
        const QSignalBlocker b1(chk_use_label_artwork), b2(btn_color), b3(btn_emission_color);
        btn_color->set_color(to_qcolor(material_color(rec, "diffuse", DEFAULT_DIFFUSE)));
        btn_emission_color->set_color(to_qcolor(material_color(rec, "emission_color", {0, 0, 0})));
        for (const auto& [k, box] : _pbr_slider_fields)
            if (box != _sl_thin_weight) _set_unit_spin(box, value_or(rec, k, unit_default(k)));
        const ThinFilm film = thin_film_of(rec);
        _set_range_slider(_sl_thin_ior, THIN_FILM_IOR_MIN, THIN_FILM_IOR_MAX, film.ior);
        _set_range_slider(_sl_thin_thickness, 0.0, THIN_FILM_THICK_MAX_NM, film.thickness_nm);
        _set_unit_spin(_sl_thin_weight, film.weight);
        _set_range_slider(_sl_emission_strength, 0.0, EMISSION_STRENGTH_MAX,
                          value_or(rec, "emission_strength", 0.0));
        chk_use_label_artwork->setChecked(value_or(rec, "use_label_artwork", key == BASE_LAYER_KEY));
    }
    _rebuild_preset_combo(key == BASE_LAYER_KEY);
    setEnabled(true);
}

void StandardMaterialPanel::store_and_restyle() {
    if (!_current_name) return;
    const Json values = _read();
    _data_store[*_current_name] = values;
    _apply_title_style(*_current_name, values);
}

void StandardMaterialPanel::_on_any_changed() {
    store_and_restyle();
    emit changed();
}

void StandardMaterialPanel::_rebuild_preset_combo(bool is_base) {
    const QSignalBlocker blocker(_combo_presets);
    _combo_presets->clear();
    _combo_presets->addItem(QString::fromUtf8("— Select a preset —"));
    _preset_category = is_base ? "base" : "mask";
    Json offered = Json::array();
    for (const Json& p : material_presets_in_category(_preset_category))
        if (!preset_id(p).empty()) offered.push_back(p);
    if (!offered.empty()) _combo_presets->insertSeparator(_combo_presets->count());
    for (const Json& p : offered)
        _combo_presets->addItem(QString::fromStdString(preset_display_label(p)),
                                QString::fromStdString(preset_id(p)));
    _combo_presets->setCurrentIndex(0);
}

void StandardMaterialPanel::_on_preset_combo_changed(int) {
    if (_combo_presets->signalsBlocked()) return;
    if (!_combo_presets->currentData().toString().isEmpty()) _apply_selected_preset();
}

void StandardMaterialPanel::_apply_selected_preset() {
    if (!_current_name) return;
    const QString id = _combo_presets->currentData().toString();
    if (id.isEmpty()) return;
    const std::optional<Json> preset = get_preset_by_id(id.toStdString());
    if (!preset) return;
    const Json& p = *preset;
    {
        const QSignalBlocker b1(btn_color), b2(btn_emission_color);
        const QColor diffuse = preset_colour(p, "diffuse");
        btn_color->set_color(diffuse.isValid() ? diffuse : DEFAULT_PRESET_DIFFUSE);
        QColor emission = preset_colour(p, "emission_color");
        if (!emission.isValid()) emission = preset_colour(p, "emission");
        btn_emission_color->set_color(emission.isValid() ? emission : QColor(0, 0, 0));
    }
    // Every row is set through the blocking setters; a member that is not a number takes the
    // default, so no preset can leave a row half set or blocked.
    for (const auto& [k, box] : _pbr_slider_fields) _set_unit_spin(box, value_or(p, k, unit_default(k)));
    _set_range_slider(_sl_thin_ior, THIN_FILM_IOR_MIN, THIN_FILM_IOR_MAX,
                      value_or(p, "thin_film_ior", THIN_FILM_IOR_DEFAULT));
    _set_range_slider(_sl_thin_thickness, 0.0, THIN_FILM_THICK_MAX_NM,
                      value_or(p, "thin_film_thickness_nm", 0.0));
    _set_range_slider(_sl_emission_strength, 0.0, EMISSION_STRENGTH_MAX,
                      value_or(p, "emission_strength", 0.0));
    store_and_restyle();
    emit changed();
}

void StandardMaterialPanel::_open_preset_gallery() {
    const Json presets = material_presets_in_category(_preset_category);
    if (presets.empty()) return;
    MaterialPresetGalleryDialog dialog(
        this, presets, _preset_category == "base" ? "Base layer presets" : "Mask layer presets");
    if (exec_dialog(dialog) != QDialog::Accepted || !dialog.selected_id) return;
    const int index = _combo_presets->findData(QString::fromStdString(*dialog.selected_id));
    if (index < 0 || index == _combo_presets->currentIndex()) return;
    _combo_presets->setCurrentIndex(index);
}

}  // namespace brelvik
