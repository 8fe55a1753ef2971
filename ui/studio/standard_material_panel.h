#pragma once
// The parameter panel of SHADER STUDIO: it shows and edits the physically based material of the layer
// selected in the studio's stack (diffuse and the label-artwork switch, metallic, specular, opacity,
// clear coat, emission, sheen and thin film), applies presets from the catalogue through a combo box
// and a swatch gallery, keeps the values it last read for every layer it has shown, and signals
// `changed` after every edit. The studio merges the values into the layer's record.
//
// Value sets and records hold colours as [r, g, b] triples, as everywhere in the records.
#include "core/base/json_io.h"

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brelvik {

class ArtworkCheckBox;
class ColorButton;
class ParamSpinBox;

// The optional settings of the two kinds of value rows.
struct UnitRowOptions {
    bool enabled = true;
    QString tooltip;
};
struct RangeRowOptions {
    int decimals = 2;
    std::optional<double> single_step;  // none: 10 to the power -decimals
    int slider_steps = 1000;
    QString tooltip;
};

class StandardMaterialPanel : public QWidget {
    Q_OBJECT
public:
    explicit StandardMaterialPanel(QWidget* parent = nullptr);

    // Shows that layer's values, clamped to the rows' ranges and the thin film normalised; refills
    // the preset combo for the base layer or a mask layer; enables the panel. Stores nothing and
    // emits nothing.
    void load_layer(const std::string& key, const Json& record);
    // Stores the shown values under the shown layer's key; nothing when no layer is shown.
    void save_current();
    // The sixteen material values shown, in their order (see _read).
    Json get_values() const;
    // A copy of every layer's value set last read.
    Json get_all_data() const;

    // Key of the layer shown ("__base__" or a shader group's name).
    std::optional<std::string> _current_name;
    // Layer key -> value set last read for it. Never cleared: layers of different products that
    // share a name share one entry.
    Json _data_store = Json::object();
    std::string _preset_category = "mask";  // "base" while the base layer is shown

    QLabel* title_lbl = nullptr;
    QComboBox* _combo_presets = nullptr;
    QPushButton* _btn_preset_gallery = nullptr;
    ColorButton* btn_color = nullptr;
    ArtworkCheckBox* chk_use_label_artwork = nullptr;
    ColorButton* btn_emission_color = nullptr;
    ParamSpinBox* _sl_metallic = nullptr;
    ParamSpinBox* _sl_roughness = nullptr;
    ParamSpinBox* _sl_reflection = nullptr;
    ParamSpinBox* _sl_opacity = nullptr;
    ParamSpinBox* _sl_coating = nullptr;
    ParamSpinBox* _sl_coat_roughness = nullptr;
    ParamSpinBox* _sl_emission_strength = nullptr;
    ParamSpinBox* _sl_sheen = nullptr;
    ParamSpinBox* _sl_sheen_roughness = nullptr;
    ParamSpinBox* _sl_thin_ior = nullptr;
    ParamSpinBox* _sl_thin_thickness = nullptr;
    ParamSpinBox* _sl_thin_weight = nullptr;
    // The nine 0..1 rows with their keys: metallic, roughness, reflection, coating, coat_roughness,
    // opacity, sheen, sheen_roughness, thin_film_weight.
    std::vector<std::pair<std::string, ParamSpinBox*>> _pbr_slider_fields;

    // A bordered group with its heading, and the layout its rows go into.
    std::pair<QFrame*, QVBoxLayout*> _param_group(const QString& title);
    // A 0..1 row: label, slider 0..1000, box with 3 decimals and step 0.001.
    ParamSpinBox* _slider_row(QVBoxLayout* layout, const QString& label, double value,
                              const UnitRowOptions& options = {});
    // A min..max row: label, slider 0..slider_steps, box with its decimals and step.
    ParamSpinBox* _slider_row_range(QVBoxLayout* layout, const QString& label, double min, double max,
                                    double value, const RangeRowOptions& options = {});
    static double _read_unit_slider(const ParamSpinBox* box);
    static double _read_range_slider(const ParamSpinBox* box);
    // Set a row without signals, the value clamped to 0..1, or to min..max (which becomes the range).
    static void _set_unit_spin(ParamSpinBox* box, double value);
    static void _set_range_slider(ParamSpinBox* box, double min, double max, double value);

    void _rebuild_preset_combo(bool is_base);
    void _on_preset_combo_changed(int index);
    void _apply_selected_preset();
    void _open_preset_gallery();
    void _on_any_changed();
    // Title text and tint of a layer from its record (or value set).
    void _apply_title_style(const std::string& key, const Json& record);

    // The value set: diffuse, use_label_artwork, metallic, roughness, reflection, coating,
    // coat_roughness, opacity, emission_strength, emission_color, sheen, sheen_roughness and the
    // normalised thin_film_ior, thin_film_thickness_nm, thin_film_weight, thin_film.
    Json _read() const;

signals:
    void changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QFrame* diffuse_block(QVBoxLayout*& rows);
    void connect_row(ParamSpinBox* box);
    void fit_row_labels();
    void store_and_restyle();
};

}  // namespace brelvik
