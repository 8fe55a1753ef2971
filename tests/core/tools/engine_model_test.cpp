/*
 * Runs the engine's model command on mesh files and checks the JSON summary it prints, or the
 * error it ends with. The good runs use the sample bottle, whole and cut down to one group, and a
 * generated box unwrapped by four side rectangles. The bad runs pair broken files or arguments
 * with a piece of the expected message, which last_line() picks out of standard error.
 */
#include "core/base/json_io.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

test::ProcessResult engine(const QStringList& args) {
    return test::run_program(test::built_program("quorvane-engine"), args);
}

// Drops trailing line ends first, so "a\nb\n" gives "b" and not an empty string. Text without a
// line break comes back whole, and empty text stays empty.
std::string last_line(const std::string& s) {
    std::string t = s;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace

TEST(EngineModel, PrintsTheLoadedMeshState) {
    const QString bottle = QString(BRELVIK_SOURCE_DIR) + "/examples/bottle.obj";
    test::ProcessResult r = engine({"model", bottle});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parse_json(r.out);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"groups", "points", "faces", "corners", "uvs", "uv_indices", "own_uvs",
                                              "unwrap_uvs", "bounds", "seconds"}));
    EXPECT_EQ(j["groups"], Json::array({"Bottle_Body", "Cap"}));
    EXPECT_EQ(j["faces"], 576);
    // Without box rectangles the active UVs are the file's own, and there is no unwrap to count.
    EXPECT_EQ(j["own_uvs"], j["uvs"]);
    EXPECT_TRUE(j["unwrap_uvs"].is_null());
    EXPECT_EQ(j["bounds"]["min"][1], 0.0);

    r = engine({"model", bottle, "--groups", "Cap"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(parse_json(r.out)["faces"].get<int>(), 576);

    QTemporaryDir dir;
    const QString box = test::write_text_file(dir, "box.obj", test::box_obj_text(2, 1, 1));
    r = engine({"model", box, "--box-rects", "[[0,0.4,0.2,0.1],[0.2,0.4,0.1,0.1],[0.3,0.4,0.2,0.1],[0.5,0.4,0.1,0.1]]",
                "--front-face", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = parse_json(r.out);
    // Six sides with four corners each give 6 * 4 = 24 unwrapped coordinates, one per corner.
    EXPECT_EQ(j["unwrap_uvs"], 24);
    EXPECT_EQ(j["uv_indices"], 24);
    EXPECT_EQ(j["groups"], Json::array({"Default"}));
}

TEST(EngineModel, BadModelsAndArgumentsFail) {
    QTemporaryDir dir;
    const QString short_v = test::write_text_file(dir, "short.obj", "v 0 0\n");
    // The length is given because the text holds zero bytes; without it the string would end after
    // nine characters instead of twelve.
    const QString crate = test::write_text_file(dir, "crate.usd", std::string("PXR-USDC\x07\0\0\0", 12));
    const QString box = test::write_text_file(dir, "box.obj", test::box_obj_text(1, 1, 1));
    struct Case {
        QStringList args;
        const char* error;
    };
    // The front face 4 is the first number past the allowed 0..3.
    const Case cases[] = {
        {{short_v}, "short.obj: line 1: a vertex needs three numbers"},
        {{crate}, "binary USD crate"},
        {{dir.filePath("missing.usda")}, "cannot read"},
        {{box, "--box-rects", "[[0, 0, 1]]"}, "--box-rects needs a list"},
        {{box, "--box-rects", "{"}, "--box-rects is not JSON"},
        {{box, "--front-face", "4"}, "--front-face needs a whole number 0..3"},
        {{}, "model needs one FILE"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult r = engine(QStringList{"model"} + c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_TRUE(r.out.empty()) << r.out;
        const std::string line = last_line(r.err);
        EXPECT_EQ(line.rfind("error: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.error), std::string::npos) << line;
    }
}
