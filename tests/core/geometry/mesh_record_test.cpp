/*
 * Checks how MeshRecord::from_json turns JSON arrays into typed mesh data. Incomplete or wrongly
 * typed entries are tolerated and replaced or dropped, while numbers that the target type cannot
 * hold raise a JsonError that begins with the key.
 */
#include "core/geometry/mesh_record.h"

#include "core/base/json_io.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brelvik;

TEST(MeshRecord, ReadsTheFiveKeysWithTheirDefaults) {
    const MeshRecord m = MeshRecord::from_json(parse_json(R"({
        "points": [[0, 0, 0], [1, 0], "x", [1, 1, 0]], "face_vertex_counts": [3],
        "face_vertex_indices": [0, 1.9, "a"], "uvs": [[0.5, 1]], "uv_indices": null, "other": 1})"));
    // Four entries give three points: the text "x" is dropped, and [1, 0] is kept with its missing
    // z read as 0.
    ASSERT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.points[1].z, 0.0);
    // Indices are never dropped, since that would shift the corners after them: 1.9 is cut to 1
    // and the text becomes 0.
    EXPECT_EQ(m.face_vertex_indices, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(m.uvs.size(), 1u);
    EXPECT_FALSE(m.uv_indices.has_value());
    EXPECT_EQ(MeshRecord::from_json(m.to_json()).face_vertex_counts, m.face_vertex_counts);
}

// Indices and counts that no int holds were cast all the same (undefined behaviour); they now fail
// the read with the key. Non-finite coordinates, which no file can hold but a record built in code
// may, fail the same way.
TEST(MeshRecord, NumbersOutOfRangeNameTheirKey) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        Json value;
        const char* says;
    };
    const Case cases[] = {
        {"face_vertex_indices", Json::array({0, 2147483648LL}), "`face_vertex_indices` holds 2147483648"},
        {"face_vertex_indices", Json::array({-3e9}), "`face_vertex_indices` holds -3000000000.0"},
        {"face_vertex_counts", Json::array({1e20}), "`face_vertex_counts` holds 1e+20"},
        {"uv_indices", Json::array({18446744073709551615ULL}), "`uv_indices` holds 18446744073709551615"},
        {"points", Json::array({Json::array({0, inf, 0})}), "`points` holds a number that is not finite"},
        {"uvs", Json::array({Json::array({-inf, 0})}), "`uvs` holds a number that is not finite"},
    };
    for (const Case& c : cases) {
        try {
            // The record holds just the key under test, so the other keys must be allowed to be
            // absent.
            MeshRecord::from_json(Json{{c.key, c.value}});
            ADD_FAILURE() << c.key;
        } catch (const JsonError& e) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the message begins with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
        }
    }
    // Both ends of the int range are still accepted. The lowest value is written as a subtraction
    // because 2147483648 itself does not fit an int.
    EXPECT_EQ(MeshRecord::from_json(Json{{"face_vertex_indices", Json::array({2147483647, -2147483648LL})}})
                  .face_vertex_indices,
              (std::vector<int>{2147483647, -2147483647 - 1}));
}
