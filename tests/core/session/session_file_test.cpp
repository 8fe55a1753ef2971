// Session files: the text the writer makes, the reader's checks and normalisation, atomic
// replacement (also when the writing process is killed), and the recent-sessions list.
#include "core/session/session_file.h"
#include "core/base/json_io.h"
#include "support/small_disk.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

using namespace brelvik;
using brelvik::test::read_file;

namespace {

// Makes a product that passes normalisation unchanged where it matters: the mesh names the same
// model path as the product and has points. A mesh that fails either condition is dropped on
// saving or loading.
Json product(const std::string& name, const std::string& obj) {
    Json a = Json::object();
    a["id"] = name;
    a["name"] = name;
    a["obj_path"] = obj;
    a["all_groups"] = Json::array({"Default"});
    a["selected_groups"] = Json::array({"Default"});
    a["shader_groups"] = Json::array({Json{{"name", "Gold"}, {"type", "Group"}, {"layers", Json::array()}}});
    a["roi"] = Json::array({0.1, 0.2, 0.5, 0.25});
    a["multi_roi_rects"] = Json::array({Json::array({0.0, 0.0, 0.5, 0.5})});
    a["multi_roi_mode"] = true;
    a["mesh_data"] = Json{{"obj_path", obj}, {"points", Json::array({Json::array({0.0, 1.5, -2.0})})}};
    a["shader_materials"] =
        Json{{"Gold", Json{{"diffuse", Json::array({1.0, 0.5, 0.0})}, {"group", nullptr}}}};
    a["shader_layers_order"] = Json::array({"Gold", "__base__"});
    return a;
}

// Puts raw bytes in place to set up a test, without the writer under test. The assertion leaves
// this helper only, so the calling test carries on after a failed open.
void write_bytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Each test gets its own object and so its own temporary folder, which is removed with it.
class SessionFileTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SessionFileTest, WritesTheKeysInOrderIndentedWithIntegersAndLiteralText) {
    Json assets = Json::array({product("Crème", "/m/a.obj"), product("B", "/m/b.obj")});
    // What JSON cannot hold is left out, never written as a bare NaN.
    assets[1]["bad"] = std::nan("");
    // This text does not parse as a mesh record, so the key must be missing from the written
    // product.
    assets[1]["mesh_data"] = "not a record";
    // The payload holds a pointer to the products, so they have to outlive it.
    SessionPayload p{"2026-12-27T01:02:03",          "Projet é", "/base", "/art/label.pdf", 4096, 1,
                     SessionRoi{0.1, 0.2, 0.3, 0.4}, &assets};
    const std::string text = session_text(p);

    const Json back = parse_json(text);
    std::vector<std::string> keys;
    // The keys are read in file order. Sorted keys would put "active_asset_index" first and fail
    // the comparison.
    for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "saved_at", "project_name", "project_base_dir", "pdf_path",
                                        "resolution", "active_asset_index", "global_roi", "assets"}));
    // These 20 characters cover the opening brace, the line break, the indentation of two spaces
    // and the first key with its value.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"version\": \"1.0\"");
    // The comma right after the number rules out a form such as 4096.0.
    EXPECT_NE(text.find("\"resolution\": 4096,"), std::string::npos);
    EXPECT_NE(text.find("\"project_name\": \"Projet é\""), std::string::npos);
    // A bad mesh costs the product only that key; the rest of the record is still written.
    EXPECT_TRUE(back["assets"][1].contains("shader_groups"));
    EXPECT_FALSE(back["assets"][1].contains("bad"));
    EXPECT_FALSE(back["assets"][1].contains("mesh_data"));
    EXPECT_EQ(back["assets"][0]["mesh_data"], assets[0]["mesh_data"]);
    // The streamed writer lays out exactly what the one-document writer does.
    EXPECT_EQ(text, write_json(session_payload_json(p), 2, false));

    write_session_file(file("s.bksession"), p);
    EXPECT_EQ(read_file(file("s.bksession")), text);
}

TEST_F(SessionFileTest, ProductsAreNormalisedAsTheTableSays) {
    // One row of the table: a product before normalisation, the key to look at, and the value it
    // should have afterwards.
    struct Case {
        const char* what;
        Json in;
        const char* key;
        Json expected;  // null: the key is removed
    };
    // The mesh that the rows below reuse. It is kept when its path matches the product's, also
    // when it comes as text or the product's path has backslashes.
    const Json mesh{{"obj_path", "/m/a.obj"}, {"points", Json::array({1, 2, 3})}};
    const std::vector<Case> cases = {
        {"texts, blanks and a record with bad layers",
         Json{{"shader_groups", Json::array({"Gold", "  ", Json{{"name", "Foil"}, {"layers", "x"}}})}},
         "shader_groups",
         Json::array({Json{{"name", "Gold"}, {"type", "Group"}, {"layers", Json::array()}},
                      Json{{"name", "Foil"}, {"type", "Group"}, {"layers", Json::array()}}})},
        {"a map of groups", Json{{"shader_groups", Json{{"k", Json{{"name", "G"}, {"extra", 1}}}}}},
         "shader_groups", Json::array({Json{{"name", "G"}, {"type", "Group"}, {"layers", Json::array()}}})},
        {"mesh_data as text whose path matches",
         Json{{"obj_path", "/m/a.obj"}, {"mesh_data", write_json(mesh)}}, "mesh_data", mesh},
        {"mesh_data as text, Windows separators",
         Json{{"obj_path", "\\m\\a.obj"}, {"mesh_data", write_json(mesh)}}, "mesh_data", mesh},
        {"mesh_data of another model", Json{{"obj_path", "/m/b.obj"}, {"mesh_data", mesh}}, "mesh_data",
         nullptr},
        {"mesh_data without points",
         Json{{"obj_path", "/m/a.obj"}, {"mesh_data", Json{{"obj_path", "/m/a.obj"}}}}, "mesh_data", nullptr},
        {"materials that are no map", Json{{"shader_materials", 5}}, "shader_materials", Json::object()},
        {"a material's group that is text",
         Json{{"shader_materials", Json{{"Gold", Json{{"group", "x"}}}, {"N", 3}}}}, "shader_materials",
         nullptr /* checked below */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Normalising changes the record in place, so each row works on a copy.
        Json asset = c.in;
        _sanitize_session_asset(asset);
        // This row is picked out by its name, because a null in the table would otherwise mean
        // that the key is removed.
        if (std::string(c.what) == "a material's group that is text") {
            ASSERT_TRUE(asset["shader_materials"].contains("Gold"));
            // The entry "N" is a number and not a map, so it is dropped, while "Gold" stays and
            // only its group becomes null.
            EXPECT_FALSE(asset["shader_materials"].contains("N"));
            EXPECT_TRUE(asset["shader_materials"]["Gold"]["group"].is_null());
        } else if (c.expected.is_null()) {
            EXPECT_FALSE(asset.contains(c.key));
        } else {
            EXPECT_EQ(asset[c.key], c.expected);
        }
        // Both keys exist after normalising, with the right type, even for products that came
        // without them.
        EXPECT_TRUE(asset["shader_groups"].is_array());
        EXPECT_TRUE(asset["shader_materials"].is_object());
    }
    // A value that is not a record is left as it is.
    Json not_a_record = 5;
    _sanitize_session_asset(not_a_record);
    EXPECT_EQ(not_a_record, 5);
}

TEST_F(SessionFileTest, UnusableFilesAreRefusedAndOddValuesFallBack) {
    // A valid session without products, used below to make the truncated case from its first half.
    const std::string good = session_text(SessionPayload{"t", "n", "", "", 1024, 0, std::nullopt, nullptr});
    struct Bad {
        const char* what;
        std::string bytes;
    };
    // In the UTF-8 case, C3 announces a second byte that 28 cannot be. The NUL bytes are added as
    // a counted string, since a plain literal would end at the first of them.
    for (const Bad& b : std::vector<Bad>{{"a list at the top", "[1, 2]"},
                                         {"invalid UTF-8", "{\"project_name\": \"\xC3\x28\"}"},
                                         {"truncated", good.substr(0, good.size() / 2)},
                                         {"empty", ""},
                                         {"a product cut off by NUL bytes",
                                          "{\"assets\": [{\"name\": \"A\"}, 5" + std::string(8, '\0') + "]}"},
                                         {"deep", std::string(1000, '[') + std::string(1000, ']')}}) {
        SCOPED_TRACE(b.what);
        write_bytes(file("bad.bksession"), b.bytes);
        // Reading and restoring are checked together: "[1, 2]" is valid JSON and wrong only as a
        // session, so either step may be the one that throws.
        EXPECT_THROW(restore_session(read_session_json(file("bad.bksession"))), JsonError);
    }

    const RestoredSession s = restore_session(parse_json(
        R"({"version": 2, "project_name": 5, "resolution": "4096", "active_asset_index": "1",
            "global_roi": [1, 2], "assets": [5, {"name": "A"}, "x"]})"));
    // Values of the wrong type are not converted: the number 2 is no version, and the text "4096"
    // is no resolution.
    EXPECT_FALSE(s.version);
    EXPECT_EQ(s.project_name, "");
    EXPECT_FALSE(s.resolution);
    // The text "1" is not taken as an index either, so the first product is the active one.
    EXPECT_EQ(s.active_asset_index, 0);
    EXPECT_FALSE(s.global_roi);
    // The entries 5 and "x" are not records and are dropped, which leaves the product named "A".
    ASSERT_EQ(s.assets.size(), 1u);
    EXPECT_EQ(s.assets[0]["name"], "A");
    EXPECT_EQ(s.notes.size(), 2u);
    // One value that is not a number voids the whole rectangle, even though there are four of
    // them.
    EXPECT_FALSE(restore_session(parse_json(R"({"global_roi": [0, 0, 1, "1"]})")).global_roi);
    EXPECT_EQ(restore_session(parse_json(R"({"resolution": 2048, "active_asset_index": 3})")).resolution,
              2048);
}

TEST_F(SessionFileTest, TheSplitReaderReadsWhatTheWholeParserReadsAndEveryCutFails) {
    Json assets = Json::array();
    for (int i = 0; i < 5; ++i)
        assets.push_back(product("P" + std::to_string(i), "/m/" + std::to_string(i) + ".obj"));
    // Brackets and commas inside a key and a value: a reader that splits the products by counting
    // brackets must not count those within strings.
    assets.push_back(Json{{"text with ], and [", "}{"}});
    const std::string text =
        session_text(SessionPayload{"t", "n", "b", "p", 2048, 2, SessionRoi{0, 0, 1, 1}, &assets});
    write_bytes(file("s.bksession"), text);
    EXPECT_EQ(read_session_json(file("s.bksession")), parse_json(text));

    // The fixed seed makes the cuts the same on each run.
    std::mt19937 rng(7);
    for (int k = 0; k < 60; ++k) {
        // The largest cut still removes the last two characters, so the closing brace is lost even
        // if the text ends in a line break. A cut of 0 gives an empty file.
        const size_t cut = std::uniform_int_distribution<size_t>(0, text.size() - 2)(rng);
        write_bytes(file("cut.bksession"), text.substr(0, cut));
        EXPECT_THROW(read_session_json(file("cut.bksession")), JsonError) << "cut at " << cut;
    }
    // Text after the document, and a second "assets" key, as the whole parser reads them.
    write_bytes(file("tail.bksession"), text + "x");
    EXPECT_THROW(read_session_json(file("tail.bksession")), JsonError);
    const std::string twice = R"({"assets": [1, 2], "assets": [{"a": 1}, {"b": 2}]})";
    write_bytes(file("twice.bksession"), twice);
    // The expected value is whatever the whole parser makes of the repeated key; the test asks
    // only that both readers agree.
    EXPECT_EQ(read_session_json(file("twice.bksession")), parse_json(twice));
}

TEST_F(SessionFileTest, ExtensionIsAppendedUnlessPresentInAnyCase) {
    EXPECT_EQ(session_path_with_extension("/x/a"), "/x/a.bksession");
    EXPECT_EQ(session_path_with_extension("/x/a.BKSESSION"), "/x/a.BKSESSION");
    // Another extension is kept and the session extension is added after it, not put in its place.
    EXPECT_EQ(session_path_with_extension("/x/a.json"), "/x/a.json.bksession");
}

TEST_F(SessionFileTest, AFailedWriteLeavesTheOldFileAndNoOther) {
    write_bytes(file("blocker"), "a file, not a folder");
    // A regular file stands where the path needs a folder, so nothing can be created below it.
    EXPECT_THROW(write_session_file(file("blocker/s.bksession"), SessionPayload{}), std::runtime_error);
    EXPECT_EQ(read_file(file("blocker")), "a file, not a folder");
}

TEST_F(SessionFileTest, AFullDiskLeavesTheOldSessionWhole) {
    brelvik::test::SmallDisk disk(256);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QString path = disk.file("s.bksession");
    write_bytes(path, "old");
    disk.fill(16 << 10);
    Json assets = Json::array({product("Big", "/m/big.obj")});
    assets[0]["mesh_data"]["points"] = Json::array();
    // The digits alone come to 488,890 bytes, before separators and indentation, so the new
    // session is far larger than the old file.
    for (int i = 0; i < 100'000; ++i) assets[0]["mesh_data"]["points"].push_back(i);
    EXPECT_THROW(write_session_file(path, SessionPayload{"t", "n", "", "", 1024, 0, std::nullopt, &assets}),
                 std::runtime_error);
    // A writer that emptied the target before running out of room would leave neither "old" nor a
    // whole session here.
    EXPECT_EQ(read_file(path), "old");
}

TEST_F(SessionFileTest, RecentListKeepsTenNewestFirstWithoutDuplicatesOrMissingFiles) {
    const QString list = file("recent_sessions.json");
    QStringList paths;
    // Eleven files are one more than the list keeps, so the first one has to fall off the end.
    for (int i = 0; i < 11; ++i) {
        paths << file(QString::fromUtf8("sé%1.bksession").arg(i));
        // The file has to exist before it is listed, because reading the list leaves out paths
        // that are missing on disk.
        write_bytes(paths.back(), "{}");
        write_recent_sessions(list, recent_sessions_with(read_recent_sessions(list), paths.back()));
    }
    QStringList got = read_recent_sessions(list);
    ASSERT_EQ(got.size(), 10);
    EXPECT_EQ(got.front(), paths[10]);
    EXPECT_FALSE(got.contains(paths[0]));
    EXPECT_EQ(read_file(list).find("\xC3\xA9"), std::string::npos) << "non-ASCII is escaped";

    // Adding a path that is already listed moves it to the front. The list stays at ten and no
    // other entry is pushed out.
    write_recent_sessions(list, recent_sessions_with(got, paths[3]));
    got = read_recent_sessions(list);
    EXPECT_EQ(got.front(), paths[3]);
    EXPECT_EQ(got.count(paths[3]), 1);
    EXPECT_EQ(got.size(), 10);

    QFile::remove(paths[5]);
    // The list file still names the removed session; the check happens on reading.
    EXPECT_FALSE(read_recent_sessions(list).contains(paths[5]));
    write_bytes(list, "{broken");
    // A broken list file reads as an empty list and does not throw.
    EXPECT_TRUE(read_recent_sessions(list).isEmpty());
    write_recent_sessions(list, {});
    EXPECT_EQ(parse_json(read_file(list)), Json::array());
}

TEST_F(SessionFileTest, KilledWhileSavingLeavesWholeGenerations) {
    const QString session = file("big.bksession"), recents = file("recent_sessions.json");
    // Over 50 MB of mesh caches: long enough that the kills land inside the writes.
    Json assets = Json::array();
    for (int p = 0; p < 5; ++p) {
        assets.push_back(product("Big", "/m/big.obj"));
        Json points = Json::array();
        for (int i = 0; i < 500'000; ++i) points.push_back(Json::array({i * 0.25, -i, 1e-7 * i}));
        assets[p]["mesh_data"]["points"] = std::move(points);
    }
    // The two files are written one after the other, so a kill can fall between them. They may
    // then be of different generations, which is why the checks below never compare them.
    auto save = [&](int generation) {
        SessionPayload p{"t", "gen " + std::to_string(generation), "", "", 1024, 0, std::nullopt, &assets};
        write_session_file(session, p);
        write_recent_sessions(recents, {QString("/gen/%1").arg(generation)});
    };
    // Generation 0 is complete before the first fork, so there is a whole file to find even if a
    // child dies before finishing one.
    save(0);
    ASSERT_GE(QFileInfo(session).size(), 50LL << 20);

    std::mt19937 rng(30);
    for (int kill_no = 0; kill_no < 20; ++kill_no) {
        // The child starts with a copy of the parent's memory, so it can save the large products
        // at once without building them again.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int g = 1;; ++g) save(g);  // until killed
        }
        // The random wait of 20 to 600 ms spreads the kills over different points of the writing.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 600)(rng)));
        // SIGKILL cannot be caught, so no cleanup code runs in the child.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone before its files are read, and leaves no zombie
        // process behind.
        waitpid(child, &status, 0);
        SCOPED_TRACE("kill " + std::to_string(kill_no));
        const Json s = read_session_json(session);
        // A match at position 0 means the name starts with "gen ". Any generation will do, since
        // the kill may come before or after a replacement.
        EXPECT_EQ(s["project_name"].get<std::string>().rfind("gen ", 0), 0u);
        ASSERT_EQ(s["assets"].size(), 5u);
        // The last product is checked because a file cut short would lose its end first.
        EXPECT_EQ(s["assets"][4]["mesh_data"]["points"].size(), 500'000u);
        const Json r = parse_json(read_file(recents));
        ASSERT_TRUE(r.is_array());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].get<std::string>().rfind("/gen/", 0), 0u);
    }
}
