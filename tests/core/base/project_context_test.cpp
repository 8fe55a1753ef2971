/*
 * Checks how a project is named, described and stored: product ids and folder names are derived
 * from the typed name, product records and the creation time go into project.json, and a hash sums
 * up the shader state. Expected texts are compared character by character, so key order, indent
 * and escapes are part of what is fixed. Where a compared text holds a time, the test passes that
 * time in instead of relying on the clock.
 */
#include "core/base/project_context.h"

#include "core/base/digest.h"
#include "core/base/json_io.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ProjectContext, ProductIdsAndProjectFolders) {
    struct Case {
        const char* name;
        const char* id;
        const char* safe;
    };
    // An id is put in upper case, and spaces, hyphens and symbols each become _. The folder name
    // keeps case, inner spaces and hyphens, and loses the spaces at its ends. So the two spaces on
    // either side of "  Spring/Summer 2025  " turn into two underscores in the id and vanish from
    // the folder name.
    const Case cases[] = {
        {"Bottle 500ml", "BOTTLE_500ML", "Bottle 500ml"},
        {"straße", "STRASSE", "straße"},  // full case mapping: one letter becomes two
        {"𝐀b", "𝐀B", "𝐀b"},               // a letter outside the basic plane is one letter
        {"  Spring/Summer 2025  ", "__SPRING_SUMMER_2025__", "Spring_Summer 2025"},
        {"Bottle A", "BOTTLE_A", "Bottle A"},
        {"bottle-a", "BOTTLE_A", "bottle-a"},                        // the same id as "Bottle A"
        {"Crème_brûlée\t№1", "CRÈME_BRÛLÉE__1", "Crème_brûlée__1"},  // tab and symbol
        {"e\u0301", "E_", "e_"},  // a combining mark is neither letter nor digit
        {"瓶子 ٣", "瓶子_٣", "瓶子 ٣"},
        {"", "", ""},
        {"   ", "___", ""},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(product_id(name), QString::fromUtf8(c.id)) << c.name;
        EXPECT_EQ(safe_project_name(name), QString::fromUtf8(c.safe)) << c.name;
    }
    const QString sep = QDir::separator();
    EXPECT_EQ(project_folder("/base", "  Spring/Summer 2025  "), "/base" + sep + "Spring_Summer 2025");
    EXPECT_EQ(project_folder("/base", ""), "/base" + sep + "Untitled_Project");
    // No fallback here, unlike the empty name above: the tab becomes _ before the spaces around it
    // are trimmed, so one character is left.
    EXPECT_EQ(project_folder("/base", " \t "), "/base" + sep + "_");
    EXPECT_EQ(project_folder("/base/", "P"), "/base/P") << "no second separator";
}

TEST(ProjectContext, DefaultBaseFolderIsUnderTheHomeFolder) {
    QTemporaryDir home;
    test::ScopedEnv env;
    // A temporary home makes the expected path independent of who runs the test.
    env.set("HOME", home.path());
    const QString sep = QDir::separator();
    EXPECT_EQ(default_projects_base_dir(), home.path() + sep + "Documents" + sep + "Brelvik_Projects");
}

TEST(ProjectContext, ProductRecordHasTheFiveKeysInOrder) {
    // A new product starts with all its groups selected, so both lists are equal. The keys stand
    // in order of insertion; sorted by name, all_groups would come first.
    const Json a = make_project_asset("Bottle 500ml", "/m/bottle.obj", {"Body", "Cap"});
    EXPECT_EQ(a.dump(), R"({"id":"BOTTLE_500ML","name":"Bottle 500ml","obj_path":"/m/bottle.obj",)"
                        R"("all_groups":["Body","Cap"],"selected_groups":["Body","Cap"]})");
}

TEST(ProjectContext, TimestampsShowMicrosecondsOnlyWhenNotZero) {
    // Starts from a local date and converts it to seconds, so the expected text does not depend on
    // the machine's time zone.
    const QDateTime local(QDate(2025, 3, 7), QTime(9, 5, 2), Qt::LocalTime);
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(local.toSecsSinceEpoch()));
    EXPECT_EQ(local_iso_timestamp(at), "2025-03-07T09:05:02");
    // The fraction is padded to six digits, and 999,999 microseconds in the next line must not
    // round up to the next second.
    EXPECT_EQ(local_iso_timestamp(at + std::chrono::microseconds(42)), "2025-03-07T09:05:02.000042");
    EXPECT_EQ(local_iso_timestamp(at + std::chrono::microseconds(999'999)), "2025-03-07T09:05:02.999999");
}

TEST(ProjectContext, ProjectJsonKeyOrderIndentAndEscapes) {
    const Json assets = Json::array({make_project_asset("Crème", "/m/b.obj", {"Default"})});
    // The text is plain ASCII. é takes one escape, while 𝐀 lies outside the basic plane and needs
    // two, the surrogate pair d835 and dc00. The doubled backslashes belong to the C++ literals;
    // the text itself holds single ones.
    EXPECT_EQ(project_json_text("Café 𝐀", "/a/label.pdf", assets, "2025-03-07T09:05:02"),
              "{\n"
              "    \"name\": \"Caf\\u00e9 \\ud835\\udc00\",\n"
              "    \"pdf_path\": \"/a/label.pdf\",\n"
              "    \"assets\": [\n"
              "        {\n"
              "            \"id\": \"CR\\u00c8ME\",\n"
              "            \"name\": \"Cr\\u00e8me\",\n"
              "            \"obj_path\": \"/m/b.obj\",\n"
              "            \"all_groups\": [\n"
              "                \"Default\"\n"
              "            ],\n"
              "            \"selected_groups\": [\n"
              "                \"Default\"\n"
              "            ]\n"
              "        }\n"
              "    ],\n"
              "    \"created_at\": \"2025-03-07T09:05:02\"\n"
              "}");
    // An empty list stays on one line as [], and an empty PDF path is still written, so the four
    // keys are present.
    EXPECT_EQ(project_json_text("P", "", Json::array(), "t"),
              "{\n    \"name\": \"P\",\n    \"pdf_path\": \"\",\n    \"assets\": [],\n    \"created_at\": "
              "\"t\"\n}");
}

TEST(ProjectContext, WritesProjectJsonIntoNewFoldersAndReportsFailures) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("a/b/My Project");
    // Passed to the writer and used again below to rebuild the expected text; the current time
    // could not be matched afterwards.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const QString path = write_project_json(folder, "My Project", "/x.pdf", Json::array(), when);
    EXPECT_EQ(path, folder + "/project.json");
    EXPECT_EQ(test::read_file(path),
              project_json_text("My Project", "/x.pdf", Json::array(), local_iso_timestamp(when)));

    // A plain file stands where a parent folder is needed. The write must throw, name the folder
    // in its message and leave this file as it was.
    test::write_file(tmp.filePath("file"), "x");
    try {
        write_project_json(tmp.filePath("file/P"), "P", "", Json::array());
        FAIL() << "a folder under a file cannot be made";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("file/P"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(tmp.filePath("file")), "x");
}

TEST(ProjectContext, StateHashSeesEveryPartAndNotMemberOrder) {
    const Json groups = parse_json(R"([{"name": "Gold", "type": "Group", "layers": []}])");
    // Differs from groups only in the order of its members. The hashed text sorts them by name, so
    // both give the same hash.
    const Json reordered = parse_json(R"([{"layers": [], "type": "Group", "name": "Gold"}])");
    const Json roi = Json::array({0.1, 0.2, 0.3, 0.4});
    const Json rects = Json::array({Json::array({0.1, 0.1, 0.2, 0.4})});
    const QString hash = shader_state_hash(groups, 0, roi, rects, false, 1);
    EXPECT_EQ(hash.size(), 32);
    EXPECT_EQ(shader_state_hash(reordered, 0, roi, rects, false, 1), hash);
    // Spells out the hashed text: names sorted at both levels, a space after each colon and comma,
    // and short names such as idx and load for the arguments. Changing any of this would give the
    // same state another hash.
    EXPECT_EQ(
        hash,
        md5_hex(R"({"groups": [{"layers": [], "name": "Gold", "type": "Group"}], "idx": 0, "load": 1, )"
                R"("multi": [[0.1, 0.1, 0.2, 0.4]], "multi_mode": false, "roi": [0.1, 0.2, 0.3, 0.4]})"));
    // Each entry differs from the first call in one argument, so a hash that left that argument
    // out would fail here. The fourth changes a single rectangle number, from 0.4 to 0.41.
    const QString changed[] = {
        shader_state_hash(Json::array(), 0, roi, rects, false, 1),
        shader_state_hash(groups, 1, roi, rects, false, 1),
        shader_state_hash(groups, 0, nullptr, rects, false, 1),
        shader_state_hash(groups, 0, roi, Json::array({Json::array({0.1, 0.1, 0.2, 0.41})}), false, 1),
        shader_state_hash(groups, 0, roi, rects, true, 1),
        shader_state_hash(groups, 0, roi, rects, false, 2),
    };
    for (const QString& other : changed) EXPECT_NE(other, hash);
}
