#pragma once
// The parameter panel of SHADER STUDIO as far as the studio uses it: it shows one layer's material
// values, keeps the values it last read for every layer it has shown, and signals `changed` after
// every edit. The editing rows, presets and swatches join it here.
#include "core/base/json_io.h"

#include <QWidget>

#include <optional>
#include <string>

class QFormLayout;
class QLabel;

namespace brelvik {

class StandardMaterialPanel : public QWidget {
    Q_OBJECT
public:
    explicit StandardMaterialPanel(QWidget* parent = nullptr);

    // Shows that layer's values; stores nothing and emits nothing.
    void load_layer(const std::string& key, const Json& record);
    // Stores the shown values under the shown layer's key (nothing when no layer is shown).
    void save_current();
    // The sixteen material values shown, colours as [r, g, b].
    Json get_values() const;
    // An edit made in code: these keys replace the shown ones, then `changed`, as after a user's edit.
    void set_values(const Json& values);

    const std::optional<std::string>& shown_key() const { return key_; }
    Json _data_store = Json::object();  // layer key -> the value set last read for it

signals:
    void changed();

private:
    void show_values();

    std::optional<std::string> key_;
    Json values_ = Json::object();
    QLabel* title_ = nullptr;
    QFormLayout* rows_ = nullptr;
};

// The value set of a record: the sixteen keys the panel edits, in their order, with the readers'
// defaults and the thin film normalised.
Json material_value_set(const std::string& key, const Json& record);

}  // namespace brelvik
