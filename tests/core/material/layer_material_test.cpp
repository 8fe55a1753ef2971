/*
 * Checks the rules that turn loosely typed layer material records into export records, stored
 * records and preview colours. Most tests run a table of small Json texts through one function and
 * print the failing record. Defaults, clamping and key order are all part of the expected results,
 * and several checks compare written text because it also shows whether a number is an integer or
 * a float.
 */
#include "core/material/layer_material.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>

using namespace brelvik;

namespace {
Json rec(const char* text) { return parse_json(text); }
}  // namespace

TEST(LayerMaterial, ThinFilmNormalisation) {
    struct Case {
        const char* record;
        double ior, thickness, weight;
    };
    // A missing thickness is 500 times the weight, so 0.4 gives 200, while an explicit 0 stays 0.
    // The results are held to 1 to 4 for the index, 0 to 10000 for the thickness and 0 to 1 for
    // the weight: a weight of 40 derives 20000, which is cut to 10000. "thin_film_weight" wins
    // over "thin_film" unless it is null.
    const Case cases[] = {
        {"{}", 1.33, 0.0, 0.0},
        {R"({"thin_film": 0.4})", 1.33, 200.0, 0.4},
        {R"({"thin_film": 0.4, "thin_film_thickness_nm": 0})", 1.33, 0.0, 0.4},
        {R"({"thin_film_weight": 0.8, "thin_film_thickness_nm": 0})", 1.33, 0.0, 0.8},
        {R"({"thin_film": 0.5})", 1.33, 250.0, 0.5},
        // The thickness derives from the weight before the weight is clamped.
        {R"({"thin_film": 3})", 1.33, 1500.0, 1.0},
        {R"({"thin_film": 40})", 1.33, 10000.0, 1.0},
        {R"({"thin_film_ior": 5, "thin_film_thickness_nm": -3})", 4.0, 0.0, 0.0},
        {R"({"thin_film_ior": 0.2, "thin_film_thickness_nm": 20000, "thin_film_weight": -1})", 1.0, 10000.0,
         0.0},
        {R"({"thin_film_weight": 0.2, "thin_film": 0.9})", 1.33, 100.0, 0.2},
        {R"({"thin_film_weight": null, "thin_film": 0.6, "thin_film_thickness_nm": 70})", 1.33, 70.0, 0.6},
    };
    for (const auto& c : cases) {
        const Json n = normalize_thin_film_fields(rec(c.record));
        EXPECT_DOUBLE_EQ(n["thin_film_ior"].get<double>(), c.ior) << c.record;
        EXPECT_DOUBLE_EQ(n["thin_film_thickness_nm"].get<double>(), c.thickness) << c.record;
        EXPECT_DOUBLE_EQ(n["thin_film_weight"].get<double>(), c.weight) << c.record;
        // Both weight keys must carry the same value, so a reader of either one gets the
        // normalised weight.
        EXPECT_EQ(n["thin_film"], n["thin_film_weight"]) << c.record;
    }
    // The integer 1 must come out as 1.0, with the keys in this fixed order.
    EXPECT_EQ(
        write_json(normalize_thin_film_fields(rec(R"({"thin_film": 1})"))),
        R"({"thin_film_ior": 1.33, "thin_film_thickness_nm": 500.0, "thin_film_weight": 1.0, "thin_film": 1.0})");
}

TEST(LayerMaterial, PreviewTexels) {
    struct Case {
        const char* record;
        Rgb texel;
    };
    // Red holds the weight, green the thickness and blue the index, each scaled from its permitted
    // range to 0..255 and cut to a whole number. The index starts at 1, so the default 1.33 gives
    // 0.33 / 3 * 255 = 28. A thickness of 200 gives 200 / 10000 * 255 = 5.1, stored as 5.
    const Case thin_film[] = {
        {R"({"thin_film_weight": 1, "thin_film_thickness_nm": 10000, "thin_film_ior": 4})", {255, 255, 255}},
        {R"({"thin_film_weight": 0.5, "thin_film_thickness_nm": 5000, "thin_film_ior": 2.5})",
         {127, 127, 127}},
        {"{}", {0, 0, 28}},
        {R"({"thin_film_ior": 5, "thin_film_thickness_nm": -3})", {0, 0, 255}},
        {R"({"thin_film": 0.4})", {102, 5, 28}},
    };
    for (const auto& c : thin_film) EXPECT_EQ(thin_film_preview_rgb(rec(c.record)), c.texel) << c.record;

    // Each channel is multiplied by the strength, held to 0..255 and cut, not rounded: 200 * 2
    // stops at 255, and 7 * 0.5 = 3.5 becomes 3.
    EXPECT_EQ(_emission_texture_rgb({200, 100, 0}, 2.0), (Rgb{255, 200, 0}));
    EXPECT_EQ(_emission_texture_rgb({200, 100, 0}, -1.0), (Rgb{0, 0, 0}));
    EXPECT_EQ(_emission_texture_rgb({200, 100, 7}, 0.5), (Rgb{100, 50, 3}));
}

TEST(LayerMaterial, MaskLayersBottomToTop) {
    const Json materials = rec(R"({"Varnish": {}, "Foil": {}, "Gold": {"enabled": true}, "__base__": {}})");
    const Json foil_off = rec(R"({"Foil": {"enabled": false}, "Gold": {}, "__base__": {}})");
    const Json not_records = rec(R"({"Foil": 3, "Gold": {}})");
    struct Case {
        const char* order;
        // Refers to one of the records above, which outlive the table.
        const Json& materials;
        std::vector<std::string> expected;
    };
    // The order lists the top layer first, so the result is its reverse without "__base__". Names
    // with no material, disabled layers and values that are not records drop out. A null or empty
    // order falls back to the keys of the materials as they stand in the document, and these are
    // not reversed.
    const Case cases[] = {
        {R"(["Gold", "Foil", "__base__"])", materials, {"Foil", "Gold"}},
        {R"(["Gold", "Foil", "__base__"])", foil_off, {"Gold"}},
        {R"(["Gold", "Missing", "__base__"])", materials, {"Gold"}},
        {"null", materials, {"Varnish", "Foil", "Gold"}},
        {"[]", foil_off, {"Gold"}},
        {R"(["Gold", "Foil"])", not_records, {"Gold"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_mask_layers_bottom_to_top(rec(c.order), c.materials), c.expected) << c.order;
    EXPECT_TRUE(_mask_layers_bottom_to_top(nullptr, Json("junk")).empty());
}

TEST(LayerMaterial, ExportLayerDefaultsAndColours) {
    EXPECT_EQ(write_json(_layer_dict_for_export("Gold", Json::object())),
              R"({"name": "Gold", "mask_path": null, "metallic": 0.0, "roughness": 0.2, "reflection": 0.5, )"
              R"("coating": 0.0, "coat_roughness": 0.03, "opacity": 1.0, "emission_strength": 0.0, )"
              R"("emission_color": [0, 0, 0], "sheen": 0.0, "sheen_roughness": 0.5, "thin_film_ior": 1.33, )"
              R"("thin_film_thickness_nm": 0.0, "thin_film_weight": 0.0, "thin_film": 0.0, )"
              R"("diffuse_rgb": [121, 121, 121], "use_label_artwork": false, "group": {}})");

    struct Case {
        const char* record;
        Rgb diffuse, emission;
    };
    // A colour needs at least three numbers, and a fourth is ignored. Text, a short list or a
    // boolean component sends the whole colour back to its default instead of mending one channel.
    // Valid components are clamped and cut, so 12.7 becomes 12 and even 1e300 ends at 255.
    const Case cases[] = {
        {R"({"diffuse": "red", "emission_color": "blue"})", {121, 121, 121}, {0, 0, 0}},
        {R"({"diffuse": [10, 20, 30, 255], "emission_color": [1.9, 2, 3]})", {10, 20, 30}, {1, 2, 3}},
        {R"({"diffuse": [300, -5, 12.7], "emission_color": [255, 256, 1e300]})",
         {255, 0, 12},
         {255, 255, 255}},
        {R"({"diffuse": [1, 2], "emission_color": [true, 2, 3]})", {121, 121, 121}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Json e = _layer_dict_for_export("L", rec(c.record));
        EXPECT_EQ(e["diffuse_rgb"], rgb_to_json(c.diffuse)) << c.record;
        EXPECT_EQ(e["emission_color"], rgb_to_json(c.emission)) << c.record;
    }

    const Json e = _layer_dict_for_export(
        "L", rec(R"({"group": null, "mask_path": "/m.png", "metallic": 1, "use_label_artwork": true})"));
    // An explicit null group stays null, whereas a missing one becomes an empty record, as the
    // first check of this test shows.
    EXPECT_TRUE(e["group"].is_null());
    EXPECT_EQ(e["mask_path"], "/m.png");
    // The record says 1, an integer, yet the export must hold a float so that it is written as
    // 1.0.
    EXPECT_TRUE(e["metallic"].is_number_float());
    EXPECT_TRUE(e["use_label_artwork"].get<bool>());

    // The base has no name, mask, opacity or group, so these keys are dropped even when the record
    // carries them. Its artwork flag defaults to true, where a layer's defaults to false.
    const Json base =
        base_material_record(rec(R"({"name": "x", "opacity": 0.3, "group": {}, "mask_path": "b"})"));
    EXPECT_EQ(
        write_json(base),
        R"({"metallic": 0.0, "roughness": 0.2, "reflection": 0.5, "coating": 0.0, "coat_roughness": 0.03, )"
        R"("emission_strength": 0.0, "emission_color": [0, 0, 0], "sheen": 0.0, "sheen_roughness": 0.5, )"
        R"("thin_film_ior": 1.33, "thin_film_thickness_nm": 0.0, "thin_film_weight": 0.0, "thin_film": 0.0, )"
        R"("diffuse_rgb": [121, 121, 121], "use_label_artwork": true})");
    EXPECT_EQ(base_material_record(nullptr), base_material_record(Json::object()));
}

TEST(LayerMaterial, StoredFormRoundTripKeepsOrderAndKinds) {
    const Json stored = rec(R"({
        "Gold": {"enabled": true, "diffuse": [10.0, 20, 30, 255], "metallic": 1, "roughness": 0.0,
                 "emission_color": [300, 0, 0], "group": {"name": "Gold", "layers": []}, "custom": "kept"},
        "junk": 7,
        "__base__": {"mask_path": null, "diffuse": "red", "opacity": 1.0}})");

    const Json loaded = _deserialize_shader_materials(stored);
    EXPECT_EQ(loaded["junk"], 7);  // reading back keeps what it does not understand
    // Saving drops "junk" because it is not a record. Within records, valid colours become three
    // clamped integers, while unknown keys, the text "red" and the difference between 1 and 0.0
    // survive.
    const Json saved = _serialize_shader_materials(loaded);
    EXPECT_EQ(write_json(saved),
              R"({"Gold": {"enabled": true, "diffuse": [10, 20, 30], "metallic": 1, "roughness": 0.0, )"
              R"("emission_color": [255, 0, 0], "group": {"name": "Gold", "layers": []}, "custom": "kept"}, )"
              R"("__base__": {"mask_path": null, "diffuse": "red", "opacity": 1.0}})");
    // A second trip must change nothing, otherwise materials would drift with each load and save.
    EXPECT_EQ(_serialize_shader_materials(_deserialize_shader_materials(saved)), saved);

    EXPECT_EQ(_serialize_shader_materials(Json::array({1})), Json::object());
    EXPECT_EQ(_deserialize_shader_materials("x"), Json::object());
}

TEST(LayerMaterial, TitlesAndPreviewTints) {
    EXPECT_EQ(format_layer_material_title("__base__"), "Base color");
    // Underscores become spaces and the ends are trimmed; the reserved base key has a fixed title
    // of its own.
    EXPECT_EQ(format_layer_material_title("_Gold_Foil_"), "Gold Foil");
    EXPECT_EQ(format_layer_material_title("Caf\xC3\xA9_1"), "Caf\xC3\xA9 1");

    struct Case {
        Rgb diffuse;
        double metallic, roughness;
        Rgb tint;
    };
    // For the non-metallic rows the factor is 1 at roughness 0 and 0.7 at roughness 1, so 255
    // gives 178. Roughness is not clamped beforehand, only the resulting channels are: a clamped
    // -2 would leave 250 instead of 255, and a clamped 5 would give 70 instead of 0.
    const Case cases[] = {
        {{255, 0, 0}, 1.0, 0.0, {114, 114, 114}},      {{255, 0, 0}, 0.0, 1.0, {178, 0, 0}},
        {{200, 200, 200}, 0.5, 0.0, {200, 200, 200}},   // 0.5 is not yet metallic
        {{250, 250, 250}, 0.0, -2.0, {255, 255, 255}},  // out-of-range roughness from a file
        {{100, 100, 100}, 0.0, 5.0, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_phong_preview_color(c.diffuse, c.metallic, c.roughness), c.tint)
            << c.diffuse[0] << " " << c.metallic << " " << c.roughness;
}
