/*
 * Treats the material panel as a two-way editor between a layer's JSON record and its controls.
 * `load_layer()` fills the controls without a signal and without storing anything; `get_values()`
 * reads them back as a full set of sixteen members. A user edit emits `changed` and stores that
 * set under the layer shown, where `get_all_data()` finds it. Presets come from the catalogue the
 * fixture installs, are offered according to the layer's category, and are applied through the
 * combo box, which the gallery also drives. The tests therefore count signals as closely as they
 * compare values.
 */
#include "ui/studio/standard_material_panel.h"
#include "preset_catalogue_fixture.h"

#include "../dialog_recorder.h"
#include "core/base/json_io.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window_style.h"
#include "ui/studio/artwork_check_box.h"
#include "ui/studio/color_button.h"
#include "ui/studio/material_preset_gallery.h"
#include "ui/studio/param_spin_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

// Each entry covers one rule. "glow" exceeds the strength range and has a fourth diffuse
// component, "both" carries two emission colours and no label, "bad" has members of the wrong kind
// or out of range, one entry lacks an id, and "paper" is the only base preset.
const char* const CATALOGUE = R"({"version": 1, "presets": [
    {"id": "plain", "category": "mask", "label_en": "Plain", "metallic": 0.3, "roughness": 0.7},
    {"id": "glow", "category": "mask", "label_en": "Glow", "emission": [10, 200, 30], "emission_strength": 250,
     "diffuse": [1, 2, 3, 4]},
    {"id": "both", "category": "mask", "emission_color": [1, 2, 3], "emission": [9, 9, 9]},
    {"id": "bad", "category": "mask", "label_en": "Bad", "metallic": "x", "roughness": [1], "diffuse": "red",
     "thin_film_ior": null, "opacity": 7, "thin_film_thickness_nm": -5},
    {"category": "mask", "label_en": "No id"},
    {"id": "paper", "category": "base", "label_en": "Paper", "roughness": 0.9}
]})";

// Installs the catalogue before building the panel; tests that swap the catalogue later call
// `load_layer()` again before looking at the choices.
class MaterialPanel : public test::PresetCatalogueFixture {
protected:
    void SetUp() override {
        PresetCatalogueFixture::SetUp();
        use_catalogue(CATALOGUE);
        panel = std::make_unique<StandardMaterialPanel>();
    }

    // Gives each entry as "text|data", so an entry with neither reads as a bare "|" and the
    // placeholder ends in "|".
    QStringList combo_items() const {
        QStringList out;
        for (int i = 0; i < panel->_combo_presets->count(); ++i)
            out << panel->_combo_presets->itemText(i) + "|" + panel->_combo_presets->itemData(i).toString();
        return out;
    }
    // Picks a preset as a user would, by changing the current index; choosing the entry already
    // current changes nothing and applies nothing. A failed ASSERT leaves only this helper, not
    // the calling test.
    void choose(const QString& id) {
        const int i = panel->_combo_presets->findData(id);
        ASSERT_GE(i, 0) << id.toStdString();
        panel->_combo_presets->setCurrentIndex(i);
    }
    // Selecting everything first makes the typed text replace the old number instead of being
    // inserted into it. One call may cause several changes, one for each keystroke, so callers
    // expect at least one signal.
    static void type_into(ParamSpinBox* box, const QString& text) {
        box->selectAll();
        test::type_text(box, text);
    }
    double value(const char* key) const { return panel->get_values()[key].get<double>(); }
    // `_pbr_slider_fields` does not hold the emission strength, refraction index and thickness
    // rows, so they are added by hand. A new row outside that map has to be added here too, or the
    // loops over all rows miss it.
    std::vector<ParamSpinBox*> all_rows() const {
        std::vector<ParamSpinBox*> rows;
        for (const auto& [key, box] : panel->_pbr_slider_fields) rows.push_back(box);
        rows.insert(rows.end(),
                    {panel->_sl_emission_strength, panel->_sl_thin_ior, panel->_sl_thin_thickness});
        return rows;
    }

    // Owned here; a test that gives the panel a Qt parent must take it back before that parent is
    // destroyed.
    std::unique_ptr<StandardMaterialPanel> panel;
};

}  // namespace

TEST_F(MaterialPanel, StartsDisabledWithItsTitleAndDefaults) {
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_EQ(panel->title_lbl->text(), "Select a layer");
    EXPECT_EQ(panel->chk_use_label_artwork->objectName(), "chkUseLabelArtwork");
    // Comparing the written text also fixes the order of the members and keeps 0.0 from turning
    // into 0. `thin_film` repeats `thin_film_weight`.
    EXPECT_EQ(
        write_json(panel->get_values()),
        R"({"diffuse": [121, 121, 121], "use_label_artwork": false, "metallic": 0.0, "roughness": 0.2, )"
        R"("reflection": 0.5, "coating": 0.0, "coat_roughness": 0.03, "opacity": 1.0, )"
        R"("emission_strength": 0.0, "emission_color": [0, 0, 0], "sheen": 0.0, "sheen_roughness": 0.5, )"
        R"("thin_film_ior": 1.33, "thin_film_thickness_nm": 0.0, "thin_film_weight": 0.0, "thin_film": 0.0})");
    // An edit before any layer: signalled, nothing stored.
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);
    panel->_sl_metallic->slider->setValue(10);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(panel->get_all_data().empty());
}

TEST_F(MaterialPanel, RowsAndSwatchKeepTheirLookUnderTheWindowStyle) {
    QWidget window;
    window.setStyleSheet(app_style_sheet());
    auto* layout = new QVBoxLayout(&window);
    // The window now counts the panel as a child and would delete it on destruction, while the
    // fixture's pointer would delete it again. The last line of the test undoes this.
    panel->setParent(&window);
    layout->addWidget(panel.get());
    window.resize(300, 700);
    // Label widths are only meaningful once the window has been shown and its layout has run.
    window.show();
    // Row labels: one width for all, none cut.
    const int width = panel->_sl_metallic->label->width();
    EXPECT_GE(width, 68);
    for (ParamSpinBox* box : all_rows()) {
        EXPECT_EQ(box->label->width(), width) << box->label->text().toStdString();
        // The text's own width must fit the shared width, otherwise the longest label would be
        // cut.
        EXPECT_LE(box->label->fontMetrics().horizontalAdvance(box->label->text()), width);
    }
    // The window's push-button rule (blue, padded) does not reach the emission swatch.
    panel->load_layer("Gold", parse_json(R"({"emission_color": [255, 0, 0]})"));
    const QImage swatch = panel->btn_emission_color->grab().toImage();
    // The first sample is from inside the swatch and must be the loaded red; the second is near
    // the left edge, where a padded button would show the window's blue.
    EXPECT_EQ(swatch.pixelColor(16, 11), QColor(255, 0, 0));
    EXPECT_NE(swatch.pixelColor(2, 11), QColor("#00A3FF"));
    panel->setParent(nullptr);  // the fixture keeps owning it
}

TEST_F(MaterialPanel, LoadLayerShowsClampedAndNormalisedValuesSilently) {
    struct Case {
        const char* key;
        const char* record;
        const char* shown;  // members of the value set expected afterwards
        // Expected state of the artwork switch. Without a member in the record it is on for the
        // base and off for other layers; an explicit false wins on the base too.
        bool artwork;
    };
    // Values out of range stop at the nearest limit: 1.7 gives 1.0, -2 gives 0.0 and 250 gives
    // 100. A lone `thin_film` of 0.4 becomes the weight and brings a thickness of 200 nm and an
    // index of 1.33 with it. Text where a number belongs gives the default.
    const Case cases[] = {
        {"__base__", R"({})", R"({"metallic": 0.0})", true},
        {"Gold", R"({})", R"({"roughness": 0.2})", false},
        {"__base__", R"({"use_label_artwork": false})", R"({})", false},
        {"Gold", R"({"metallic": 1.7, "roughness": -2})", R"({"metallic": 1.0, "roughness": 0.0})", false},
        {"Gold", R"({"emission_strength": 250})", R"({"emission_strength": 100.0})", false},
        {"Gold", R"({"thin_film_ior": 0.5})", R"({"thin_film_ior": 1.0})", false},
        {"Gold", R"({"thin_film": 0.4})",
         R"({"thin_film_weight": 0.4, "thin_film_thickness_nm": 200.0, "thin_film_ior": 1.33, "thin_film": 0.4})",
         false},
        {"Gold", R"({"diffuse": [10, 20, 30], "emission_color": [4, 5, 6], "metallic": "x"})",
         R"({"diffuse": [10, 20, 30], "emission_color": [4, 5, 6], "metallic": 0.0})", false},
    };
    // One spy watches all the loads, so a signal from any of them shows up in the count after the
    // loop.
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.record);
        panel->load_layer(c.key, parse_json(c.record));
        const Json values = panel->get_values();
        // Even an empty record must yield the full set.
        ASSERT_EQ(values.size(), 16u);
        const Json shown = parse_json(c.shown);
        for (const auto& [k, v] : shown.items()) EXPECT_EQ(values[k], v) << k;
        EXPECT_EQ(panel->chk_use_label_artwork->isChecked(), c.artwork);
        EXPECT_TRUE(panel->isEnabled());
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(panel->get_all_data().empty());

    // The sliders follow: 1.0, 100 and 200 nm are positions 1000, 1000 and 20.
    panel->load_layer("Gold", parse_json(R"({"metallic": 1.7, "emission_strength": 250, "thin_film": 0.4})"));
    EXPECT_EQ(panel->_sl_metallic->slider->value(), 1000);
    EXPECT_EQ(panel->_sl_emission_strength->slider->value(), 1000);
    EXPECT_EQ(panel->_sl_thin_thickness->slider->value(), 20);
    // The weight row has 1000 steps for 0 to 1, so 0.4 sits at 400.
    EXPECT_EQ(panel->_sl_thin_weight->slider->value(), 400);
    // A record without a diffuse colour shows the panel's own grey.
    EXPECT_EQ(panel->btn_color->color(), QColor(121, 121, 121));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MaterialPanel, TitleTakesTheLayerNameAndTint) {
    // The rule under the title is drawn, before and after a layer is shown.
    auto rule_colour = [&] {
        const QImage img = panel->title_lbl->grab().toImage();
        // The sample is from the bottom row of pixels close to the right edge, where the rule is
        // drawn and the title text does not reach.
        return img.pixelColor(img.width() - 2, img.height() - 1);
    };
    // Without a real size the grabbed image would not have the rule where the sample is taken.
    panel->resize(300, panel->sizeHint().height());
    EXPECT_EQ(rule_colour(), QColor("#3A3A3A"));
    panel->load_layer("__base__", Json::object());
    EXPECT_EQ(rule_colour(), QColor("#3A3A3A"));
    EXPECT_EQ(panel->title_lbl->text(), "Base color");
    EXPECT_TRUE(panel->title_lbl->styleSheet().contains("#7eb0da"))
        << panel->title_lbl->styleSheet().toStdString();
    // Underscores become spaces and those at the ends vanish, so "_Gold_Foil_" reads "Gold Foil".
    // The layer key itself keeps them.
    panel->load_layer("_Gold_Foil_",
                      parse_json(R"({"diffuse": [255, 0, 0], "metallic": 0, "roughness": 1})"));
    EXPECT_EQ(panel->title_lbl->text(), "Gold Foil");
    EXPECT_TRUE(panel->title_lbl->styleSheet().contains("#b20000"));  // (178, 0, 0)
    // An edit restyles from the new values: metallic 1, roughness 0 gives (114, 114, 114).
    panel->_sl_roughness->set_quietly(0.0);
    panel->_sl_metallic->slider->setValue(1000);
    EXPECT_TRUE(panel->title_lbl->styleSheet().contains("#727272"));
}

TEST_F(MaterialPanel, RowsMapSliderAndBoxBothWays) {
    panel->load_layer("Gold", Json::object());
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);

    // The box keeps three decimals, so 0.12345 becomes 0.123, and the slider follows at 123 of
    // 1000.
    type_into(panel->_sl_metallic, "0.12345");
    EXPECT_DOUBLE_EQ(value("metallic"), 0.123);
    EXPECT_EQ(panel->_sl_metallic->slider->value(), 123);
    EXPECT_DOUBLE_EQ(panel->get_all_data()["Gold"]["metallic"].get<double>(), 0.123);
    EXPECT_GE(changed.count(), 1);

    changed.clear();
    panel->_sl_thin_ior->slider->setValue(500);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(value("thin_film_ior"), 2.5);
    // The box is finer than the slider. From 1.0 at the start to 2.5 at position 500, a step is
    // 0.003, so 2.501 still rounds to 500. The slider must not push its rounded 2.5 back into the
    // box.
    type_into(panel->_sl_thin_ior, "2.5012");
    EXPECT_DOUBLE_EQ(value("thin_film_ior"), 2.501);
    EXPECT_EQ(panel->_sl_thin_ior->slider->value(), 500);

    // Thickness: 10 nm a slider step, ties to even.
    struct Case {
        const char* typed;
        int position;
    };
    // Divided by 10, the typed values are 0.5, 1.5, 2.5, 3.5 and 999.99, which round to 0, 2, 2, 4
    // and 1000. Plain rounding up at the half would give 1, 2, 3 and 4 for the first four.
    for (const Case& c :
         {Case{"5.0", 0}, Case{"15", 2}, Case{"25", 2}, Case{"35", 4}, Case{"9999.9", 1000}}) {
        type_into(panel->_sl_thin_thickness, c.typed);
        EXPECT_EQ(panel->_sl_thin_thickness->slider->value(), c.position) << c.typed;
    }
    panel->_sl_emission_strength->slider->setValue(1);
    EXPECT_DOUBLE_EQ(value("emission_strength"), 0.1);
    panel->_sl_thin_thickness->slider->setValue(1);
    EXPECT_DOUBLE_EQ(value("thin_film_thickness_nm"), 10.0);
}

TEST_F(MaterialPanel, EveryControlEmitsAndStoresUnderTheShownLayer) {
    test::DialogRecorder dialogs;
    // The recorder answers the colour dialogs, so the clicks below do not wait for a user.
    dialogs.color_answer = QColor(1, 2, 3);
    panel->load_layer("Gold", Json::object());
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);
    for (ParamSpinBox* box : all_rows()) {
        changed.clear();
        // A slider set to the value it already has emits nothing, so a row that stands at 7 is
        // moved to 8.
        box->slider->setValue(box->slider->value() == 7 ? 8 : 7);
        EXPECT_EQ(changed.count(), 1) << box->label->text().toStdString();
    }
    changed.clear();
    panel->chk_use_label_artwork->click();
    panel->btn_color->click();
    panel->btn_emission_color->click();
    // One signal for each of the three controls, the colour buttons included.
    EXPECT_EQ(changed.count(), 3);
    ASSERT_EQ(dialogs.colors_asked.size(), 2u);
    // Both buttons open the dialog under the same title.
    EXPECT_EQ(dialogs.colors_asked[0].title, "Diffuse Color");
    EXPECT_EQ(dialogs.colors_asked[1].title, "Diffuse Color");
    // The emission dialog opens on the emission colour, black here, and not on the diffuse colour
    // just chosen.
    EXPECT_EQ(dialogs.colors_asked[1].initial, QColor(0, 0, 0));
    const Json stored = panel->get_all_data()["Gold"];
    EXPECT_EQ(stored, panel->get_values());
    // Colours are stored as three numbers, without alpha.
    EXPECT_EQ(write_json(stored["diffuse"]), "[1, 2, 3]");
    EXPECT_EQ(write_json(stored["emission_color"]), "[1, 2, 3]");
    EXPECT_TRUE(stored["use_label_artwork"].get<bool>());
}

TEST_F(MaterialPanel, StoreKeepsEveryLayerShownAndIsNeverCleared) {
    panel->save_current();  // no layer shown: nothing
    EXPECT_TRUE(panel->get_all_data().empty());
    panel->load_layer("Gold", parse_json(R"({"metallic": 0.5})"));
    // Loading alone stores nothing, so Gold has to be saved explicitly; Silver gets into the store
    // through its slider edit below.
    panel->save_current();
    panel->load_layer("Silver", parse_json(R"({"metallic": 0.25})"));
    panel->_sl_roughness->slider->setValue(900);
    const Json all = panel->get_all_data();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all["Gold"]["metallic"], 0.5);
    EXPECT_EQ(all["Silver"]["roughness"], 0.9);
    // A copy: changing it leaves the panel's store alone.
    Json copy = panel->get_all_data();
    copy.erase("Gold");
    EXPECT_EQ(panel->get_all_data().size(), 2u);
}

TEST_F(MaterialPanel, ComboOffersTheLayersCategory) {
    EXPECT_EQ(combo_items(), QStringList{QString::fromUtf8("— Select a preset —|")});
    panel->load_layer("Gold", Json::object());
    EXPECT_EQ(panel->_preset_category, "mask");
    // "both" has no label and appears under its id. The entry without an id is left out, since an
    // id is what identifies a choice.
    EXPECT_EQ(combo_items(), (QStringList{QString::fromUtf8("— Select a preset —|"), "|", "Plain|plain",
                                          "Glow|glow", "both|both", "Bad|bad"}));
    panel->load_layer("__base__", Json::object());
    EXPECT_EQ(panel->_preset_category, "base");
    EXPECT_EQ(combo_items(), (QStringList{QString::fromUtf8("— Select a preset —|"), "|", "Paper|paper"}));
    // Filling the list again puts the combo back on the placeholder.
    EXPECT_EQ(panel->_combo_presets->currentIndex(), 0);

    // A catalogue that cannot be parsed leaves only the placeholder, and the layer still loads.
    use_catalogue("{broken");
    panel->load_layer("Gold", Json::object());
    EXPECT_EQ(combo_items(), QStringList{QString::fromUtf8("— Select a preset —|")});
}

TEST_F(MaterialPanel, PresetSetsEveryValueButTheArtworkSwitchInOneChange) {
    // The record holds values that "plain" does not mention, such as sheen and emission strength,
    // so a preset that left them alone would be noticed.
    panel->load_layer("Gold",
                      parse_json(R"({"metallic": 1, "sheen": 0.5, "thin_film": 0.4, "diffuse": [5, 5, 5],
                                            "emission_color": [9, 9, 9], "emission_strength": 3,
                                            "use_label_artwork": true})"));
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);
    choose("plain");
    EXPECT_EQ(changed.count(), 1);
    // Members the preset lacks go back to defaults instead of keeping the layer's values. The
    // default diffuse grey for a preset is 200, not the 121 used when a record has none.
    EXPECT_EQ(
        write_json(panel->get_values()),
        R"({"diffuse": [200, 200, 200], "use_label_artwork": true, "metallic": 0.3, "roughness": 0.7, )"
        R"("reflection": 0.5, "coating": 0.0, "coat_roughness": 0.03, "opacity": 1.0, )"
        R"("emission_strength": 0.0, "emission_color": [0, 0, 0], "sheen": 0.0, "sheen_roughness": 0.5, )"
        R"("thin_film_ior": 1.33, "thin_film_thickness_nm": 0.0, "thin_film_weight": 0.0, "thin_film": 0.0})");
    EXPECT_EQ(panel->get_all_data()["Gold"], panel->get_values());
    EXPECT_EQ(panel->_combo_presets->currentText(), "Plain");  // the combo keeps showing it
    EXPECT_EQ(panel->_sl_metallic->slider->value(), 300);

    choose("glow");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(panel->btn_emission_color->color(), QColor(10, 200, 30));  // `emission` stands in
    EXPECT_EQ(panel->btn_color->color(), QColor(1, 2, 3));
    // The catalogue's 250 meets the same limit of 100 as a loaded record.
    EXPECT_DOUBLE_EQ(value("emission_strength"), 100.0);
    choose("both");
    EXPECT_EQ(panel->btn_emission_color->color(), QColor(1, 2, 3));  // `emission_color` first

    // Back to the first item: nothing applied.
    panel->_combo_presets->setCurrentIndex(0);
    // The three signals are those of "plain", "glow" and "both"; the return to the placeholder
    // adds none.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(MaterialPanel, PresetWithMembersOfTheWrongKindTakesDefaultsAndLeavesEveryRowLive) {
    // Metallic and roughness start away from their defaults, so falling back to 0.0 and 0.2 cannot
    // be confused with keeping the old values.
    panel->load_layer("Gold", parse_json(R"({"metallic": 0.8, "roughness": 0.9})"));
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);
    choose("bad");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(value("metallic"), 0.0);
    EXPECT_EQ(value("roughness"), 0.2);
    EXPECT_EQ(value("opacity"), 1.0);
    EXPECT_EQ(value("thin_film_ior"), 1.33);
    EXPECT_EQ(value("thin_film_thickness_nm"), 0.0);
    EXPECT_EQ(panel->btn_color->color(), QColor(200, 200, 200));
    for (ParamSpinBox* box : all_rows()) {
        SCOPED_TRACE(box->label->text().toStdString());
        // A row whose signals stayed blocked after the preset would look right but ignore later
        // edits, so each is checked directly and then by using it.
        EXPECT_FALSE(box->signalsBlocked());
        EXPECT_FALSE(box->slider->signalsBlocked());
        changed.clear();
        // No row stands at 11 after this preset, so the move is a real change. It leaves no row at
        // exactly 1 either, so typing "1" below is a change as well.
        box->slider->setValue(11);
        EXPECT_EQ(changed.count(), 1);
        changed.clear();
        type_into(box, "1");
        EXPECT_GE(changed.count(), 1);
    }
    EXPECT_FALSE(panel->btn_color->signalsBlocked());
    EXPECT_FALSE(panel->btn_emission_color->signalsBlocked());
}

TEST_F(MaterialPanel, GalleryAppliesItsChoiceOnceAndOnlyWhenAccepted) {
    test::DialogRecorder dialogs;
    // The dialog handler captures this by reference, so a new value before a click changes what
    // the next gallery returns.
    std::optional<std::string> answer = "plain";
    QString title;
    int swatches = 0;
    // Plays the user's part: reads the gallery, sets the choice and returns the dialog result. The
    // cast to a reference throws if another kind of dialog is opened.
    dialogs.on_dialog = [&](QDialog& d) {
        auto& gallery = dynamic_cast<MaterialPresetGalleryDialog&>(d);
        title = gallery.windowTitle();
        swatches = gallery.grid->count();
        gallery.selected_id = answer;
        return answer ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    panel->load_layer("Gold", Json::object());
    QSignalSpy changed(panel.get(), &StandardMaterialPanel::changed);

    panel->_btn_preset_gallery->click();
    EXPECT_EQ(title, "Mask layer presets");
    EXPECT_EQ(swatches, 4);  // the preset without an id has no swatch
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(panel->_combo_presets->currentText(), "Plain");
    // Moved away from the preset's 0.3, so that applying "plain" a second time would be visible in
    // the value.
    panel->_sl_metallic->slider->setValue(999);
    changed.clear();
    // The combo already stands on "plain", so its index does not change and the edited 0.999
    // survives.
    panel->_btn_preset_gallery->click();  // the same choice again: nothing
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(value("metallic"), 0.999);

    answer = std::nullopt;  // closed
    panel->_btn_preset_gallery->click();
    // Accepted, but the combo has no entry with this id, so nothing is applied.
    answer = "unknown";
    panel->_btn_preset_gallery->click();
    EXPECT_EQ(changed.count(), 0);
    // Twice with "plain", once closed and once with the unknown id; the gallery opened each time.
    EXPECT_EQ(dialogs.dialogs_run, 4);

    answer = "paper";
    panel->load_layer("__base__", Json::object());
    panel->_btn_preset_gallery->click();
    EXPECT_EQ(title, "Base layer presets");
    // The count was last cleared before the repeated choice, so neither that, the two failed
    // answers nor loading the base has added a signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(value("roughness"), 0.9);

    // No preset of the category: the gallery does not open.
    use_catalogue(R"({"version": 1, "presets": [{"id": "m", "category": "mask"}]})");
    panel->load_layer("__base__", Json::object());
    panel->_btn_preset_gallery->click();
    // Still five, the four above and the one for "paper": the only preset left belongs to the mask
    // category, while the base is shown.
    EXPECT_EQ(dialogs.dialogs_run, 5);
}
