/*
 * Checks how mask groups gain and lose entries, how entry names are formed and how loosely shaped
 * stored groups are brought to one form. A group is a plain Json record whose "layers" list the
 * helpers change in place, so the first test is one sequence in which later steps rely on the
 * entries left by earlier ones. The normalisation test compares written text, so key order counts
 * as well as content.
 */
#include "core/mask/shader_group.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ShaderGroup, EntryIdentityRules) {
    Json a = make_group("Gold"), b = make_group("Silver");
    const std::string ink = "Fill (1.00,0.00,0.00)";
    EXPECT_TRUE(add_group_entry(a, make_color_entry(ink)));
    EXPECT_FALSE(add_group_entry(a, make_color_entry(ink)));
    // Identity holds within one group, so the ink that group a has just refused is still new to b.
    EXPECT_TRUE(add_group_entry(b, make_color_entry(ink)));
    EXPECT_EQ(a["layers"].size(), 1u);

    // Ids compare as text: a layer id 3 and the text "3" are one entry.
    EXPECT_TRUE(add_group_entry(a, make_layer_entry(parse_json(R"({"id": 3, "name": "Varnish"})"))));
    EXPECT_FALSE(add_group_entry(a, parse_json(R"({"id": "3", "name": "x", "type": "Layer"})")));
    EXPECT_EQ(a["layers"][1], parse_json(R"({"id": 3, "name": "Varnish", "type": "Layer"})"));
    // Without an id the name serves as the id, and a type already given is kept.
    EXPECT_EQ(make_layer_entry(parse_json(R"({"name": "Isolated Elements", "type": "Sub-Layer"})"))["id"],
              "Isolated Elements");

    const Json first = make_raster_entry("/p/one.png"), second = make_raster_entry("/p/two.png");
    store_raster_entry(a, first);
    EXPECT_TRUE(add_group_entry(a, make_color_entry("Text (0.00,0.00,0.00)")));
    // Storing a second mask drops the first and appends the new one, so it ends up behind the text
    // colour added in between.
    store_raster_entry(a, second);
    int rasters = 0;
    for (const auto& e : a["layers"]) rasters += e["type"] == "Raster";
    EXPECT_EQ(rasters, 1);
    EXPECT_EQ(a["layers"].back()["raster_path"], "/p/two.png");
    EXPECT_EQ(a["layers"].back()["name"], "Painted Mask");

    // Leaves ink, text colour and raster, so index 1 moves from the layer to the text colour.
    EXPECT_TRUE(remove_group_entry(a, Json(3)));
    EXPECT_EQ(a["layers"][0]["id"], ink);
    EXPECT_EQ(a["layers"][1]["type"], "Color");
    EXPECT_FALSE(remove_group_entry(a, Json("nope")));
}

TEST(ShaderGroup, EntryNames) {
    EXPECT_EQ(make_element_entry("path", "elem_4", "Fill (0.10,0.20,0.30)")["name"],
              "Path elem_4 - Fill (0.10,0.20,0.30...");  // 21 characters: cut to 20
    EXPECT_EQ(make_element_entry("image", "elem_9", "Image (xref=12)")["name"],
              "Image elem_9 - Image (xref=12)");
    // The limit counts characters, not bytes: the two-byte first letter and 19 digits make up the
    // 20 that are kept.
    EXPECT_EQ(make_element_entry("text", "elem_1", "Ä12345678901234567890")["name"],
              "Text elem_1 - Ä1234567890123456789...");
    const Json shape = make_shape_entry(parse_json(R"({"type": "ellipse"})"));
    EXPECT_EQ(shape["name"], "Custom Shape (ellipse)");
    EXPECT_EQ(shape["id"].get<std::string>().size(), std::string("shape_").size() + 8);
    EXPECT_NE(shape["id"], make_shape_entry(Json::object())["id"]);
    EXPECT_EQ(shape["shape_data"]["type"], "ellipse");
}

TEST(ShaderGroup, NormalisedForm) {
    const Json list = parse_json(R"([
        "  Foil  ",
        "   ",
        {"name": "Gloss", "roi_rect": [0, 0, 1, 1], "layers": [{"id": "a"}, 5, "x"]},
        {"name": "", "layers": []},
        {"layers": []},
        {"name": 7, "type": "Special", "layers": "none"},
        42
    ])");
    EXPECT_EQ(write_json(normalize_shader_groups(list)),
              R"([{"name": "Foil", "type": "Group", "layers": []}, )"
              R"({"name": "Gloss", "type": "Group", "layers": [{"id": "a"}]}, )"
              R"({"name": "7", "type": "Special", "layers": []}])");
    // Given a map, the values become the groups in document order, b before a, and the keys are
    // dropped.
    const Json map = parse_json(R"({"b": {"name": "B"}, "a": "A"})");
    EXPECT_EQ(
        write_json(normalize_shader_groups(map)),
        R"([{"name": "B", "type": "Group", "layers": []}, {"name": "A", "type": "Group", "layers": []}])");
    EXPECT_EQ(normalize_shader_groups(Json("Foil")), Json::array());
    EXPECT_EQ(normalize_shader_groups(Json()), Json::array());
}
