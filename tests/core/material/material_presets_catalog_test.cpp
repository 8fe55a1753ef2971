/*
 * Checks the catalogue of material presets: reading and caching it, looking up presets, labels and
 * thumbnails, and the contents of the catalogue that ships with the program. The fixture points
 * the module at a temporary folder, and since the module keeps its catalogue once read, a test has
 * to write its file before the first lookup. Setting the folder again forgets what was read. The
 * last test uses the real folder and checks each preset for completeness, value ranges and a
 * thumbnail.
 */
#include "core/material/material_presets_catalog.h"

#include "core/base/json_io.h"
#include "core/base/user_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace brelvik;
using brelvik::test::write_file;

namespace {

// A resources folder of the test's own; the program's folder again afterwards.
class PresetCatalogue : public ::testing::Test {
protected:
    QTemporaryDir resources;
    void SetUp() override { set_material_presets_resources_dir(resources.path()); }
    // The folder is a setting shared by the whole process, so it is put back before the temporary
    // one is deleted; later tests would otherwise look in a folder that is gone.
    void TearDown() override { set_material_presets_resources_dir({}); }

    void write_catalogue(const std::string& text) {
        write_file(resources.filePath("material_presets.json"), text);
    }
    void touch_thumbnail(const QString& relative) {
        // Some names contain a folder part, and saving an image does not create missing folders.
        QDir(resources.path()).mkpath(QFileInfo(resources.filePath("preset_thumbs/" + relative)).path());
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        // A failure here ends just this helper, not the test that called it, though the test is
        // still marked as failed.
        ASSERT_TRUE(img.save(resources.filePath("preset_thumbs/" + relative), "PNG"));
    }
};

}  // namespace

TEST_F(PresetCatalogue, MissingFileIsEmptyAndStaysSoOnceRead) {
    EXPECT_EQ(write_json(load_material_presets()), R"({"version": 0, "presets": []})");
    write_catalogue(R"({"version": 1, "presets": [{"id": "a", "category": "mask"}]})");
    // The earlier read found no file, and that empty result is kept: the file written since then
    // is not noticed.
    EXPECT_EQ(write_json(load_material_presets()), R"({"version": 0, "presets": []})");
    EXPECT_FALSE(get_preset_by_id("a"));
    // A new process (here: a forgotten cache) sees the file.
    set_material_presets_resources_dir(resources.path());
    EXPECT_TRUE(get_preset_by_id("a"));
}

TEST_F(PresetCatalogue, UnusableDocumentsReadAsEmptyWithoutThrowing) {
    // If the root is not a record, or "presets" is there but is not a list, the whole document is
    // replaced, so version 3 reads as 0.
    const char* const empty_cases[] = {
        "",
        "{not json",
        "[{\"id\": \"a\"}]",
        "\"text\"",
        "{\"version\": 3, \"presets\": {}}",
        "{\"version\": 3, \"presets\": \"a\"}",
        "{\"presets\": [{\"id\": \"\xff\"}]}",  // not UTF-8
    };
    for (const char* text : empty_cases) {
        const Json c = parse_material_presets(text);
        EXPECT_EQ(write_json(c), R"({"version": 0, "presets": []})") << text;
    }
    // Entries that are no records are left out; the rest of the document stays as it is.
    const Json c = parse_material_presets(
        R"({"version": 2, "extra": [1], "presets": [1, "x", null, [], {"id": "a"}, {"id": "b"}]})");
    EXPECT_EQ(write_json(c), R"({"version": 2, "extra": [1], "presets": [{"id": "a"}, {"id": "b"}]})");
    // A missing "presets" key is milder than one of the wrong kind: the version stays and an empty
    // list is added.
    EXPECT_EQ(write_json(parse_material_presets(R"({"version": 5})")), R"({"version": 5, "presets": []})");

    // Through the cached reader as the panel uses it.
    write_catalogue("{\"version\": 1, \"presets\": {\"id\": \"a\"}}");
    EXPECT_NO_THROW(EXPECT_TRUE(load_material_presets()["presets"].empty()));
    EXPECT_FALSE(get_preset_by_id("a"));
    EXPECT_TRUE(material_presets_in_category("mask").empty());
}

TEST_F(PresetCatalogue, ThumbnailOnlyForPlainIdsOfExistingFiles) {
    touch_thumbnail("gold.png");
    // Files that the refused ids would name if they were joined to the folder as they stand.
    touch_thumbnail("a/b.png");
    touch_thumbnail("a\\b.png");
    // This is the name that the id ".." gives once ".png" is appended.
    touch_thumbnail("...png");
    touch_thumbnail("x..y.png");
    // Lands beside preset_thumbs, not inside it, so a lookup that followed the id would find a
    // real image there.
    touch_thumbnail("../escape.png");
    // A folder with an image's name: it exists, but it is no file, so the id "folder" must find
    // nothing.
    QDir(resources.path()).mkpath("preset_thumbs/folder.png");

    ASSERT_TRUE(preset_thumbnail_path("gold"));
    EXPECT_EQ(*preset_thumbnail_path("gold"), resources.filePath("preset_thumbs/gold.png"));
    // Apart from "missing" and the empty id, these have something on disk that a plain join could
    // reach. "Gold" has to fail even where the file system ignores case, because ids are compared
    // exactly.
    for (const char* id : {"..", "a/b", "a\\b", "x..y", "../escape", "", "missing", "folder", "Gold"})
        EXPECT_FALSE(preset_thumbnail_path(id)) << id;
    // The length of 6 keeps the zero character and the x in the id. Treated as a C string it would
    // end at "gold" and wrongly find that thumbnail.
    EXPECT_FALSE(preset_thumbnail_path(std::string("gold\0x", 6)));
}

TEST_F(PresetCatalogue, LookupsFindTheFirstExactIdAndLabelsFallBack) {
    write_catalogue(R"({"version": 1, "presets": [
        {"id": "gold", "category": "mask", "label_en": "First"},
        {"id": "gold", "category": "mask", "label_en": "Second"},
        {"id": 7, "category": "mask", "label_en": "Number id"},
        {"id": "paper", "category": "base"},
        {"category": "Mask", "id": "odd"}
    ]})");
    ASSERT_TRUE(get_preset_by_id("gold"));
    EXPECT_EQ((*get_preset_by_id("gold"))["label_en"], "First");
    EXPECT_FALSE(get_preset_by_id("Gold"));
    // The id 7 is stored as a number, and the text "7" does not match it. Group entries differ
    // here, as their ids compare as text.
    EXPECT_FALSE(get_preset_by_id("7"));
    EXPECT_FALSE(get_preset_by_id(""));

    const Json mask = material_presets_in_category("mask");
    // Both presets called "gold" are listed, since duplicates are hidden only from the lookup by
    // id. "Mask" with a capital is another category, so "odd" is left out.
    ASSERT_EQ(mask.size(), 3u);
    EXPECT_EQ(mask[2]["label_en"], "Number id");
    EXPECT_EQ(material_presets_in_category("base").size(), 1u);

    struct Case {
        const char* preset;
        const char* label;
    };
    // The English label is tried first, then the French one, then the id, and at last a question
    // mark. An empty text or a value that is not text counts as missing.
    const Case cases[] = {
        {R"({"label_en": "En", "label_fr": "Fr", "id": "i"})", "En"},
        {R"({"label_en": "", "label_fr": "Fr", "id": "i"})", "Fr"},
        {R"({"label_en": 3, "label_fr": "", "id": "i"})", "i"},
        {R"({"id": ""})", "?"},
        {R"({})", "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(preset_display_label(parse_json(c.preset)), c.label) << c.preset;
}

// The catalogue that ships beside the program.
TEST(ShippedCatalogue, PresetsAreCompleteAndInRangeWithThumbnails) {
    // An earlier test may have left another folder or a catalogue in memory, so start from the
    // program's own folder.
    set_material_presets_resources_dir({});
    const Json file = read_json_file(QDir(resources_dir()).filePath("material_presets.json"));
    const Json& catalogue = load_material_presets();
    // Reading drops entries that are not records, so a difference from the raw file means that a
    // shipped entry was lost.
    ASSERT_EQ(catalogue, file) << "the shipped file must read unchanged";
    EXPECT_GE(value_or(catalogue, "version", 0), 1);

    struct Range {
        const char* key;
        double lo, hi;
    };
    // The limits for the film keys match those that normalize_thin_film_fields enforces, so a
    // preset within them reaches the material unchanged.
    const Range ranges[] = {
        {"metallic", 0, 1},
        {"roughness", 0, 1},
        {"reflection", 0, 1},
        {"coating", 0, 1},
        {"coat_roughness", 0, 1},
        {"opacity", 0, 1},
        {"sheen", 0, 1},
        {"sheen_roughness", 0, 1},
        {"thin_film_weight", 0, 1},
        {"thin_film_ior", 1, 4},
        {"thin_film_thickness_nm", 0, 10000},
        {"emission_strength", 0, 100},
    };
    std::set<std::string> ids;
    std::set<std::string> categories;
    for (const Json& p : catalogue["presets"]) {
        const std::string id = preset_id(p);
        // Adds the preset's id to any failure reported in this round of the loop.
        SCOPED_TRACE(id);
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
        const std::string category = value_or(p, "category", "");
        EXPECT_TRUE(category == "base" || category == "mask");
        categories.insert(category);
        EXPECT_FALSE(value_or(p, "label_en", "").empty());
        EXPECT_FALSE(value_or(p, "label_fr", "").empty());
        for (const Range& r : ranges) {
            // A preset need not state each value, so a missing key is fine and just the ones given
            // are checked.
            if (!p.contains(r.key)) continue;
            ASSERT_TRUE(p[r.key].is_number()) << r.key;
            EXPECT_GE(p[r.key].get<double>(), r.lo) << r.key;
            EXPECT_LE(p[r.key].get<double>(), r.hi) << r.key;
        }
        for (const char* key : {"diffuse", "emission_color"}) {
            if (!p.contains(key)) continue;
            ASSERT_TRUE(p[key].is_array() && p[key].size() == 3) << key;
            // Whole numbers are required here, although layer colours read from elsewhere may hold
            // fractions that get cut.
            for (const Json& v : p[key]) EXPECT_TRUE(v.is_number_integer() && v >= 0 && v <= 255) << key;
        }
        const auto thumb = preset_thumbnail_path(id);
        ASSERT_TRUE(thumb) << "no thumbnail";
        const QImage img(*thumb);
        EXPECT_EQ(img.size(), QSize(96, 96));
    }
    // Each preset was already held to these two names; this makes sure that neither category is
    // empty.
    EXPECT_EQ(categories, (std::set<std::string>{"base", "mask"}));
    for (const char* id :
         {"matte_paper", "gloss_paper", "kraft_paper", "white_pe", "clear_pet", "brushed_aluminium",
          "soft_touch_film", "gold_foil", "silver_foil", "copper_foil", "holographic_foil", "gloss_varnish",
          "matte_varnish", "soft_touch_varnish", "fluorescent_ink", "pearlescent", "spot_gloss"})
        EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_EQ(preset_display_label(*get_preset_by_id("gold_foil")), "Gold foil");
    // These presets depend on one effect each, and with its value at 0 the effect that sets them
    // apart would be missing.
    EXPECT_GT(value_or(*get_preset_by_id("holographic_foil"), "thin_film_thickness_nm", 0.0), 0.0);
    EXPECT_GT(value_or(*get_preset_by_id("soft_touch_varnish"), "sheen", 0.0), 0.0);
    EXPECT_GT(value_or(*get_preset_by_id("fluorescent_ink"), "emission_strength", 0.0), 0.0);

    // Nothing in the folder that the catalogue does not name.
    for (const QString& f : QDir(preset_thumbnails_dir()).entryList(QDir::Files))
        EXPECT_TRUE(ids.count(QFileInfo(f).completeBaseName().toStdString())) << f.toStdString();
}
