/*
 * Checks the key that marks a product in a project: the first 12 hex digits of the MD5 over
 * position, identity, model path and ROI, joined by bars. The expected text is spelled out and
 * hashed in the test, so a change in how a part is written shows as another key. An index without
 * a product gives a plain text instead, which the caller may choose.
 */
#include "core/base/product_key.h"
#include "core/base/digest.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

std::string md5_12(const std::string& text) { return md5_hex(text).left(12).toStdString(); }

}  // namespace

TEST(ProductKey, DigestOfIndexIdentityModelAndRoi) {
    const Json assets = parse_json(R"([
        {"id": "bottle", "name": "Bottle", "obj_path": "/m/b.obj", "roi": [0.1, 0.2, 0.5, 0.25]},
        {"id": "", "name": "Jar", "roi": null},
        {"name": "", "obj_path": "", "roi": [0, 0, 1, 1]},
        {"id": 7, "obj_path": "C:\\m\\j.obj"}
    ])");
    struct Case {
        int index;
        std::string text;
    };
    // Empty parts keep their bars: in row 2 both identity and path are empty, which leaves three
    // in a row. The numeric id 7 is written without quotes.
    const Case cases[] = {
        {0, "0|bottle|/m/b.obj|[0.1, 0.2, 0.5, 0.25]"},
        {1, "1|Jar||None"},  // an empty id falls back to the name; no ROI has its own text
        {2, "2|||[0, 0, 1, 1]"},
        {3, "3|7|C:\\m\\j.obj|None"},
    };
    for (const Case& c : cases) {
        const std::string key = _shader_asset_key(assets, c.index);
        EXPECT_EQ(key, md5_12(c.text)) << c.text;
        EXPECT_EQ(key.size(), 12u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(ProductKey, NoProductGivesTheCallersText) {
    const Json assets = Json::array({Json{{"id", "a"}}});
    EXPECT_EQ(_shader_asset_key(assets, -1), "asset");
    // Index 1 is just past the single entry; the null Json() in the next line counts as a list
    // without products.
    EXPECT_EQ(_shader_asset_key(assets, 1), "asset");
    EXPECT_EQ(_shader_asset_key(Json(), 0), "asset");
    EXPECT_EQ(_shader_asset_key(assets, 5, "default"), "default");
}

TEST(ProductKey, SameModelAndRoiAtTwoPositionsGiveTwoKeys) {
    const Json same =
        Json{{"id", "bottle"}, {"obj_path", "/m/b.obj"}, {"roi", Json::array({0.1, 0.1, 0.8, 0.8})}};
    const Json assets = Json::array({same, same});
    // The hashed texts differ only in their first part, 0 against 1, and that is enough.
    EXPECT_NE(_shader_asset_key(assets, 0), _shader_asset_key(assets, 1));
    Json moved = assets;
    moved[0]["roi"][0] = 0.2;
    EXPECT_NE(_shader_asset_key(moved, 0), _shader_asset_key(assets, 0));
}

TEST(ProductKey, RectangleTextFormIsFixed) {
    EXPECT_EQ(norm_rect_text(Json()), "None");
    // 1.0 keeps its decimal while the integer 1 below gets none, so rectangles equal in value can
    // have different texts.
    EXPECT_EQ(norm_rect_text(Json::array({0.1, 0.25, 1.0, 0.333})), "[0.1, 0.25, 1.0, 0.333]");
    EXPECT_EQ(norm_rect_text(Json::array({1, 2, 3, 4})), "[1, 2, 3, 4]");
    // The form is a mix: True is spelled as in Python, but texts take double quotes as in JSON.
    EXPECT_EQ(key_value_text(Json::array({"a", true})), "[\"a\", True]");
}
