/*
 * Checks JSON reading at its limits: numbers that do not fit the type asked for, nesting too deep
 * for the parser, and lists of mixed entries. Lookups answer an unsuitable value with the caller's
 * default or an empty result, while unreadable text raises JsonError. load_preferences is the
 * exception among the readers here: it answers such text with its defaults.
 */
#include "core/base/json_io.h"
#include "core/base/app_preferences.h"

#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brelvik;

namespace {

// Wraps inner in depth pairs of brackets: nested(2) gives [[1]]. A number as inner adds no level,
// but "{}" adds one.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

TEST(JsonIo, WholeNumbersOutOfRangeTakeTheReadersDefault) {
    Json rec = parse_json(R"({"big": 1e20, "wide": 3000000000, "neg": -2147483648,
                              "top": 18446744073709551615, "text": "7", "flag": true})");
    EXPECT_THROW(parse_json("[1e400]"), JsonError);  // files hold no infinities; records made in code may
    rec["huge"] = std::numeric_limits<double>::infinity();
    // A number too large is not clamped to the largest int; the default comes back instead.
    EXPECT_EQ(value_or(rec, "big", 0), 0);
    EXPECT_EQ(value_or(rec, "huge", 3), 3);
    // The default's type sets the range: 3000000000 does not fit the int asked for here, yet
    // long_value below returns it whole.
    EXPECT_EQ(value_or(rec, "wide", -1), -1);
    // The smallest int still fits. It is written as a difference because the literal 2147483648 is
    // itself too large for int.
    EXPECT_EQ(value_or(rec, "neg", 0), -2147483647 - 1);
    EXPECT_EQ(value_or(rec, "top", 5), 5);
    // The text "7" is not parsed into a number, and true in the next line is not taken as 1.
    EXPECT_EQ(value_or(rec, "text", 5), 5);
    EXPECT_EQ(value_or(rec, "flag", 5), 5);
    EXPECT_EQ(long_value(rec["wide"]), 3000000000LL);
    // The entry is 2^64 - 1, above the largest long long; a plain cast would wrap it to -1.
    EXPECT_EQ(long_value(rec["top"]), std::nullopt);
    EXPECT_EQ(finite_value(rec["huge"]), std::nullopt);
    EXPECT_EQ(finite_value(rec["big"]), 1e20);
}

// Copying or walking a document nested 100,000 deep would overflow the stack; every reader goes
// through the one parser, which refuses more than 512 levels.
TEST(JsonIo, DeepNestingIsRefusedWithAClearError) {
    // The limit itself is allowed: 512 lists pass, and so does an object around 511 lists, since
    // objects and lists count alike.
    EXPECT_NO_THROW(parse_json(nested(MAX_JSON_DEPTH)));
    EXPECT_NO_THROW(parse_json("{\"a\": " + nested(MAX_JSON_DEPTH - 1) + "}"));
    // Brackets inside text are no nesting.
    EXPECT_NO_THROW(parse_json("[\"" + std::string(10000, '[') + "\\\"[\"]"));
    // One level too many, a very deep but complete document, and a deep one that is never closed.
    // The last must fail for its depth, so the depth check has to strike before the missing end is
    // noticed.
    for (const std::string& text :
         {nested(MAX_JSON_DEPTH + 1), nested(100000), std::string(100000, '[') + std::string(100000, '{')}) {
        try {
            parse_json(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const JsonError& e) {
            EXPECT_EQ(std::string(e.what()), "invalid JSON: nested deeper than 512 levels");
        }
    }

    // Files: the error names the file; preferences fall back to their defaults.
    QTemporaryDir dir;
    test::ScopedEnv env;
    env.set("APPDATA", dir.filePath("appdata"));
    const QString deep = dir.filePath("deep.json");
    test::write_file(deep, "{\"k\": " + nested(100000, "{}") + "}");
    EXPECT_THROW(
        {
            try {
                read_json_file(deep);
            } catch (const JsonError& e) {
                EXPECT_NE(std::string(e.what()).find("deep.json: invalid JSON: nested deeper"),
                          std::string::npos);
                // Passed on so that EXPECT_THROW sees it; swallowed here, it would count as no
                // exception.
                throw;
            }
        },
        JsonError);
    QDir().mkpath(QFileInfo(preferences_path()).absolutePath());
    // The whole file is refused, so even the valid entry ahead of the deep one has no effect.
    test::write_file(preferences_path(),
                     "{\"show_ai_pdf_compat_reminder\": false, \"x\": " + nested(100000) + "}");
    EXPECT_EQ(load_preferences(), default_preferences());
}

TEST(JsonIo, TextEntriesKeepTheTextsOfAListOnly) {
    const Json rec =
        Json::parse(R"({"groups": ["Body", 3, null, "Cap", ["x"]], "name": "Jar", "none": null})");
    // Other types are dropped, not turned into text, and the inner list is not searched, so its
    // "x" is missing too.
    EXPECT_EQ(text_entries(rec, "groups"), (std::vector<std::string>{"Body", "Cap"}));
    for (const char* key : {"name", "none", "missing"}) EXPECT_TRUE(text_entries(rec, key).empty()) << key;
    EXPECT_TRUE(text_entries(Json::array({"a"}), "groups").empty()) << "no object";
}
