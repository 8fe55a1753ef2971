/*
 * Checks the JSON file that holds the paths of the host programs: merging its text over defaults,
 * writing it, loading it back and finding its folder. Most tests start from default_dcc_paths and
 * change or merge into that object. A text that cannot be used as a whole makes the merge return
 * false and leaves the values as they were. Saving reports failure by an exception, loading by its
 * return value.
 */
#include "core/hosts/dcc_paths.h"

#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace brelvik;
using brelvik::test::read_file;
using brelvik::test::write_file;

// The three host keys come first in the order of the defaults, wherever they stand in the file.
// Other keys follow with their values kept.
TEST(DccPaths, MergeTakesTextHostPathsAndKeepsOtherKeysInOrder) {
    struct Case {
        const char* name;
        std::string file;
        bool ok;
        std::string written;  // dcc_paths_text() of the defaults merged with the file
    };
    // The closing brace is left off, so that a case can add further keys or just end the object.
    const std::string empty3 = "{\n    \"blender\": \"\",\n    \"c4d\": \"\",\n    \"houdini\": \"\"";
    // A host key of the wrong type is passed over and the merge still succeeds, but a text that
    // does not parse to an object changes nothing. 12345678901234567890 is too large for a signed
    // 64-bit integer yet fits an unsigned one, so its digits must stay exact. 1e400 is beyond the
    // range of a double, and because of it even the valid blender path is not taken.
    const Case cases[] = {
        {"only blender and an unknown key",
         R"({"extra": [1, 2.5, {"a": null}], "blender": "/usr/bin/blender"})", true,
         "{\n    \"blender\": \"/usr/bin/blender\",\n    \"c4d\": \"\",\n    \"houdini\": \"\",\n"
         "    \"extra\": [\n        1,\n        2.5,\n        {\n            \"a\": null\n        }\n    "
         "]\n}"},
        {"host key that is not text is not taken", R"({"houdini": 5, "c4d": null, "blender": "b"})", true,
         "{\n    \"blender\": \"b\",\n    \"c4d\": \"\",\n    \"houdini\": \"\"\n}"},
        {"numbers as Python writes them", R"({"big": 1e300, "neg": -0.0, "int": 12345678901234567890})", true,
         empty3 + ",\n    \"big\": 1e+300,\n    \"neg\": -0.0,\n    \"int\": 12345678901234567890\n}"},
        {"a number out of range spoils the whole file", R"({"blender": "b", "big": 1e400})", false,
         empty3 + "\n}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"c4d\": \"C:\\\\C4D.exe\"}", true,
         "{\n    \"blender\": \"\",\n    \"c4d\": \"C:\\\\C4D.exe\",\n    \"houdini\": \"\"\n}"},
        {"malformed", R"({"blender": "/x")", false, empty3 + "\n}"},
        {"not an object", R"(["blender", "/x"])", false, empty3 + "\n}"},
        {"not JSON text", "\xFF\xFE{", false, empty3 + "\n}"},
        {"empty", "", false, empty3 + "\n}"},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, or a path merged by one case would show up in the next.
        Json paths = default_dcc_paths();
        EXPECT_EQ(merge_dcc_paths(paths, c.file), c.ok) << c.name;
        EXPECT_EQ(dcc_paths_text(paths), c.written) << c.name;
    }
}

TEST(DccPaths, NestingTooDeepToWriteBackIsDropped) {
    // One level more than the limit for "deep", exactly the limit for "ok". The first is dropped
    // alone: the merge still returns true and takes the other keys.
    const int n = MAX_DCC_PATHS_DEPTH + 1;
    const std::string deep = std::string(n, '[') + std::string(n, ']');
    const std::string shallow = std::string(n - 1, '[') + std::string(n - 1, ']');
    Json paths = default_dcc_paths();
    ASSERT_TRUE(
        merge_dcc_paths(paths, "{\"deep\": " + deep + ", \"ok\": " + shallow + ", \"blender\": \"b\"}"));
    EXPECT_FALSE(paths.contains("deep"));
    EXPECT_TRUE(paths.contains("ok"));
    EXPECT_EQ(dcc_path(paths, "blender"), "b");
    // Far deeper than any stack would take recursively: the JSON reader refuses the whole text as it
    // refuses a malformed one, without a crash, and nothing is merged.
    const std::string huge = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(merge_dcc_paths(paths, "{\"huge\": " + huge + "}"));
    EXPECT_FALSE(paths.contains("huge"));
    EXPECT_EQ(dcc_path(paths, "blender"), "b");
}

TEST(DccPaths, NonAsciiIsEscapedAndReadsBackUnchanged) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath("config/dcc_paths.json");
    const QString path = QString::fromUtf8("/opt/Blender é/blender 😀");
    Json paths = default_dcc_paths();
    paths["blender"] = path.toStdString();
    // A leading U+FEFF is a character of the path, not a byte-order mark to drop.
    const QString zero_width = QChar(0xFEFF) + QString("/opt/hfs/houdini");
    paths["houdini"] = zero_width.toStdString();
    paths["note"] = "ünïcode";
    save_dcc_paths(paths, file);  // creates the folder
    const std::string bytes = read_file(file);
    // é becomes one escape. The emoji lies above U+FFFF and needs two, a surrogate pair, because a
    // JSON escape holds 16 bits.
    EXPECT_NE(bytes.find("\\u00e9"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\\ud83d\\ude00"), std::string::npos) << bytes;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass
    // the check.
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << bytes;
    // The text ends with the brace and has no final line feed.
    EXPECT_EQ(bytes.back(), '}');

    Json back = default_dcc_paths();
    ASSERT_TRUE(load_dcc_paths(back, file));
    EXPECT_EQ(dcc_path(back, "blender"), path);
    EXPECT_EQ(dcc_path(back, "houdini"), zero_width);
    EXPECT_NE(bytes.find("\\ufeff/opt"), std::string::npos) << bytes;
    // Compares the whole object, so the unknown key "note" has to come back too.
    EXPECT_EQ(back, paths);
}

TEST(DccPaths, LoadAndSaveFailures) {
    QTemporaryDir tmp;
    Json paths = default_dcc_paths();
    // A value that differs from the default, so that a failed load which reset the paths would be
    // noticed.
    paths["c4d"] = "/c4d";
    EXPECT_FALSE(load_dcc_paths(paths, tmp.filePath("missing.json")));
    EXPECT_FALSE(load_dcc_paths(paths, tmp.path())) << "a folder is no file";
    EXPECT_EQ(dcc_path(paths, "c4d"), "/c4d");

    // The configuration folder is a regular file: the save says why.
    write_file(tmp.filePath("config"), "not a folder");
    try {
        save_dcc_paths(paths, tmp.filePath("config/dcc_paths.json"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("config"), std::string::npos) << e.what();
    }
}

TEST(DccPaths, FileLivesInTheConfigurationFolder) {
    QTemporaryDir tmp;
    test::ScopedEnv env;
    // APPDATA is used when it is set, and HOME takes its place when it is not. The part below it
    // is the same in both cases.
    env.set("APPDATA", tmp.filePath("appdata"));
    EXPECT_EQ(dcc_paths_file(), tmp.filePath("appdata/Brelvik/config/dcc_paths.json"));
    env.unset("APPDATA");
    env.set("HOME", tmp.filePath("home"));
    EXPECT_EQ(dcc_paths_file(), tmp.filePath("home/Brelvik/config/dcc_paths.json"));
}
