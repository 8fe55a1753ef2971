/*
 * Checks that numbers and JSON come out as Python would write them, so digits, exponents, spacing
 * and escapes are compared exactly. It also covers rounding, which works on the exact binary value
 * with ties to even, and the defaults of lookups in parsed JSON. Last, append_fixed must agree
 * with format_fixed on chosen edge cases and 20,000 generated values.
 */
#include "core/base/py_format.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(PyFormat, FloatReprMatchesPython) {
    struct Case {
        double v;
        const char* text;
    };
    // The text has the fewest digits that read back as the same double. Exponents begin at 1e16
    // and below 1e-4, with at least two digits: 1e15 and 0.0001 are written out, 1e-5 becomes
    // 1e-05.
    const Case cases[] = {
        {0.1, "0.1"},
        {1.0, "1.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {123.456, "123.456"},
        {-0.0, "-0.0"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {100.0, "100.0"},
        {0.000123, "0.000123"},
    };
    for (const auto& c : cases) EXPECT_EQ(py_float_repr(c.v), c.text) << c.text;
}

TEST(PyFormat, FixedAndRoundAreCorrectlyRoundedTiesToEven) {
    // 0.125 and 0.375 are exact in binary and so true ties at two decimals: the even digit wins,
    // 0.12 downward and 0.38 upward.
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");
    EXPECT_EQ(format_fixed(0.375, 2), "0.38");
    EXPECT_EQ(format_fixed(0.25, 1), "0.2");
    EXPECT_EQ(format_fixed(1.0, 2), "1.00");
    EXPECT_DOUBLE_EQ(py_round(2.675, 2), 2.67);  // the binary value lies below the tie
    EXPECT_EQ(py_round(2.5), 2.0);
    EXPECT_EQ(py_round(-0.5), -0.0);
    EXPECT_EQ(py_round(3.5), 4.0);
}

TEST(JsonIo, WriterMatchesPythonDumps) {
    Json j = Json::object();
    // The bytes are é and an emoji in UTF-8. The emoji lies outside the basic plane and is escaped
    // as a surrogate pair.
    j["a"] = Json::array({1, 2.0, "\xC3\xA9\xF0\x9F\x98\x80"});
    j["b"] = Json::object();
    EXPECT_EQ(write_json(j), R"({"a": [1, 2.0, "\u00e9\ud83d\ude00"], "b": {}})");
    Json k = Json::object();
    k["a"] = Json::array({1, Json{{"x", Json::array()}}});
    EXPECT_EQ(write_json(k, 2), "{\n  \"a\": [\n    1,\n    {\n      \"x\": []\n    }\n  ]\n}");
    // With the last argument false, the text stays UTF-8 instead of being escaped.
    EXPECT_EQ(write_json(Json("\xC3\xA9"), -1, false), "\"\xC3\xA9\"");
}

TEST(JsonIo, ReaderDefaultsAndErrors) {
    // The three leading bytes are a UTF-8 byte order mark, which the parser has to skip.
    const Json rec = parse_json("\xEF\xBB\xBF{\"n\": 2.7, \"s\": \"x\", \"z\": null, \"b\": true}");
    EXPECT_EQ(value_or(rec, "n", 0), 2);  // int() truncates
    EXPECT_DOUBLE_EQ(value_or(rec, "n", 0.0), 2.7);
    // A null entry gives the default just as a missing one does, though has_key below still
    // reports it.
    EXPECT_EQ(value_or(rec, "z", 5), 5);
    EXPECT_EQ(value_or(rec, "missing", "d"), "d");
    EXPECT_EQ(value_or(rec, "s", "d"), "x");
    EXPECT_TRUE(value_or(rec, "b", false));
    EXPECT_TRUE(has_key(rec, "z"));
    EXPECT_THROW(parse_json("{\"a\": "), JsonError);
}

TEST(PyFormat, AppendFixedAgreesWithFormatFixed) {
    // Ties of the binary value (1/128 at 6 decimals), negative zero, tiny negatives and random values.
    std::vector<double> values = {0.0078125,      -0.0078125, 0.25, -0.0,       -1e-9, 1e-7, 0.5e-6,
                                  123456.9999995, 2.5,        1e13, -3.0000005, 0.1,   0.7,  1.0 / 3};
    unsigned long long seed = 12345;
    // A fixed seed gives the same values on each run, and unsigned overflow wraps by definition.
    // The top 53 bits divided by 2^53 put unit in [0, 1), so the values lie within 1e6 of zero for
    // even i and within 2 for odd i.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
        values.push_back((unit - 0.5) * (i % 2 ? 4.0 : 2e6));
    }
    for (int decimals : {0, 3, 4, 6, 9}) {
        for (double v : values) {
            // Starts with a character to show that the digits are added behind existing text.
            std::string out = "x";
            append_fixed(out, v, decimals);
            ASSERT_EQ(out, "x" + format_fixed(v, decimals)) << v << " at " << decimals;
        }
    }
}
