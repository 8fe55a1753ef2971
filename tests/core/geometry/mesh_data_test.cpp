/*
 * Checks the JSON record that stores a view's mesh: mesh_data_record builds it from a MeshState,
 * mesh_state_from_record fills a new state from it, and usable_mesh_data decides whether a stored
 * record may serve for a given model path. Between them the tests cover the record's layout, a
 * full round trip and the reasons for turning a record down.
 */
#include "core/geometry/mesh_data.h"

#include "core/geometry/mesh_projection.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(MeshData, RecordOfAViewState) {
    MeshState s;
    create_default_cube(s);
    Json rec = mesh_data_record(s, "C:/p/cube.obj");
    EXPECT_EQ(rec["obj_path"], "C:/p/cube.obj");
    // The cube does not share points between faces: 6 faces with 4 corners each give 24 points,
    // and as many UVs and indices.
    EXPECT_EQ(rec["points"].size(), 24u);
    // Comparing the written text also pins the number format, -1.0 and not -1, which a comparison
    // of values would let pass.
    EXPECT_EQ(write_json(rec["points"][0]), "[-1.0, -1.0, 1.0]");
    EXPECT_EQ(rec["face_vertex_counts"], Json(std::vector<int>(6, 4)));
    EXPECT_EQ(rec["uvs"].size(), 24u);
    EXPECT_EQ(rec["uv_indices"].size(), 24u);
    EXPECT_EQ(rec["projection_params"]["type"], "Planar");
    const std::vector<std::string> keys = {"obj_path", "points", "face_vertex_counts", "face_vertex_indices",
                                           "uvs", "uv_indices", "projection_params"};
    std::vector<std::string> got;
    for (auto it = rec.begin(); it != rec.end(); ++it) got.push_back(it.key());
    // The order of the keys counts too, so a change that sorts or moves them fails here even when
    // the values are the same.
    EXPECT_EQ(got, keys);

    // Empty indices and an empty projection are written as null.
    s.mesh_uv_indices = std::vector<int>{};
    s.last_projection_params = Json::object();
    rec = mesh_data_record(s, "a.obj");
    EXPECT_TRUE(rec["uv_indices"].is_null());
    EXPECT_TRUE(rec["projection_params"].is_null());

    // A copy of the staging view carries its box-unwrap UVs when it holds any.
    s._unwrap_uvs = std::vector<Vec2f>{{0.25f, 0.5f}};
    s._unwrap_uv_indices = std::vector<int>(24, 0);
    rec = mesh_data_record(s, "a.obj", true);
    EXPECT_EQ(write_json(rec["uvs"]), "[[0.25, 0.5]]");
    EXPECT_EQ(rec["uv_indices"].size(), 24u);
    // The box-unwrap UVs are still set at this point. Without the flag the record takes the view's
    // 24 ordinary UVs instead of the single unwrap pair.
    EXPECT_EQ(mesh_data_record(s, "a.obj", false)["uvs"].size(), 24u);
}

TEST(MeshData, RoundTripThroughARecord) {
    QTemporaryDir dir;
    MeshState s;
    // Three different side lengths make a mix-up of axes show in the points and the bounds.
    load_usd(s, test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3)), std::nullopt);
    MeshState back;
    mesh_state_from_record(back, mesh_data_record(s, "box.obj"));
    // The record carries no stage, so a restored state has none. For such a state apply_projection
    // only stores its parameters and leaves the UVs alone.
    EXPECT_FALSE(back.usd_stage);
    EXPECT_EQ(back.mesh_points, s.mesh_points);
    EXPECT_EQ(back.mesh_indices, s.mesh_indices);
    EXPECT_EQ(back.mesh_counts, s.mesh_counts);
    EXPECT_EQ(back.mesh_uvs, s.mesh_uvs);
    EXPECT_EQ(back.mesh_uv_indices, s.mesh_uv_indices);
    EXPECT_EQ(back.mesh_bounds, s.mesh_bounds);
    EXPECT_EQ(back.last_projection_params, default_load_projection());
    EXPECT_NE(back.mesh_revision, 0u);
}

TEST(MeshData, UsableOnlyForTheSameModelWithPoints) {
    // The stored path uses backslashes while the product paths below use forward slashes, so the
    // usable cases also need the separators to be treated as equal. Resolving "models/../models"
    // gives the same path, but a difference in letter case makes it another model.
    Json rec = Json::object();
    rec["obj_path"] = "C:\\p\\models\\bottle.obj";
    rec["points"] = Json::array({Json::array({0, 0, 0})});
    struct Case {
        const char* what;
        Json value;
        const char* product_path;
        bool usable;
    };
    Json no_points = rec;
    no_points["points"] = Json::array();
    Json no_path = rec;
    no_path.erase("obj_path");
    const Case cases[] = {
        {"same path spelled otherwise", rec, "C:/p/models/../models/bottle.obj", true},
        {"as JSON text", Json(write_json(rec)), "C:/p/models/bottle.obj", true},
        {"letter case", rec, "C:/p/models/Bottle.obj", false},
        {"other model", rec, "C:/p/models/jar.obj", false},
        {"no points", no_points, "C:/p/models/bottle.obj", false},
        {"no path", no_path, "C:/p/models/bottle.obj", false},
        {"malformed text", Json("{\"points\": [[0, 0"), "C:/p/models/bottle.obj", false},
        {"null", Json(nullptr), "C:/p/models/bottle.obj", false},
        {"a list", Json::array({rec}), "C:/p/models/bottle.obj", false},
    };
    for (const Case& c : cases) {
        const std::optional<Json> got = usable_mesh_data(c.value, c.product_path);
        EXPECT_EQ(got.has_value(), c.usable) << c.what;
        if (got) {
            // Looking up "points" works only on an object, so a record passed as JSON text has to
            // come back parsed.
            EXPECT_EQ((*got)["points"].size(), 1u) << c.what;
        }
    }
}
