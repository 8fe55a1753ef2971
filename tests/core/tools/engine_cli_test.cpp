/*
 * Drives the built engine program as a child process and checks what a caller sees: exit status,
 * standard output, standard error and the files left behind. Each test lays out its inputs in a
 * temporary folder of its own, runs commands on them through engine(), then reads back JSON, text
 * and images. The export and batch tests start from export_job(), alter the record where needed,
 * and let write_export_inputs() place it beside its artwork and model. Runs that fail on their
 * input must end with status 1, and many are also checked for output that must not be there.
 */
#include "core/base/json_io.h"
#include "support/pdf_builder.h"
#include "support/small_disk.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;

namespace {
// Runs the program to its end and hands back its exit status with both output streams, so the
// tests depend on the command line alone and not on the engine's classes.
test::ProcessResult engine(const QStringList& args) {
    return test::run_program(test::built_program("quorvane-engine"), args);
}
}  // namespace

// The page is 612 x 792 before its quarter turn, so the reported size is the turned one, 792 x
// 612. The filled and the stroked rectangle make the two drawings.
TEST(EngineCli, AnalysePrintsOneJsonObject) {
    test::PdfBuilder b(612, 792);
    b.set_rotate(90);
    const int l = b.add_layer("Art");
    b.begin_layer(l).fill_rect({0, 0, 10, 10}, {1, 0, 0}).end_marked();
    b.stroke_rect({20, 20, 40, 40}, {0, 0, 1}, 1);
    QTemporaryDir dir;
    b.save(dir.filePath("a.pdf"));
    const test::ProcessResult r = engine({"analyse", dir.filePath("a.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parse_json(r.out);
    // Comparing the written text rather than the values also pins the key order and the number
    // form: sizes print as 792.0, the rotation as a plain 90.
    EXPECT_EQ(write_json(j["page"]), R"({"width": 792.0, "height": 612.0, "rotation": 90})");
    EXPECT_EQ(j["page_count"], 1);
    EXPECT_EQ(j["layers"].size(), 1u);
    EXPECT_EQ(j["drawings"], 2);
    // A whole number would fail here, so the time must be written as a float even when the run is
    // very short.
    EXPECT_TRUE(j["seconds"].is_number_float());
}

// Covers four ways a PDF can fail to open: garbage bytes, no pages, encryption, and a file that is
// never created (missing.pdf).
TEST(EngineCli, UnreadableInputFailsWithOneErrorLine) {
    QTemporaryDir dir;
    test::write_file(dir.filePath("bad.pdf"), "not a pdf at all");
    test::write_file(dir.filePath("zero.pdf"), test::zero_page_pdf().toStdString());
    test::write_file(dir.filePath("locked.pdf"), test::encrypted_pdf().toStdString());
    for (const char* name : {"bad.pdf", "zero.pdf", "locked.pdf", "missing.pdf"}) {
        const test::ProcessResult r = engine({"analyse", dir.filePath(name)});
        EXPECT_EQ(r.status, 1) << name;
        // Output must stay empty on failure, so a caller that parses it never meets half a JSON
        // object.
        EXPECT_TRUE(r.out.empty()) << name;
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // prefix test; a message further in gives npos and fails.
        EXPECT_EQ(r.err.rfind("error: cannot open ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // An unknown command ends with 2, which keeps it apart from the 1 of a known command that
    // failed.
    EXPECT_EQ(engine({"frobnicate"}).status, 2);
}

// The two red fills share one ink and are counted together. With the blue stroke, the image and
// the text that makes four color entries, while the element counts see three paths: two fills and
// one stroke.
TEST(EngineCli, AnalyseListsInksAndElementKinds) {
    test::PdfBuilder b(200, 200);
    b.fill_rect({0, 0, 10, 10}, {1, 0, 0}).fill_rect({20, 0, 30, 10}, {1, 0, 0});
    b.stroke_rect({20, 20, 40, 40}, {0, 0, 1}, 1);
    b.draw_image(b.add_image(4, 4, {0, 1, 0}), {50, 50, 100, 100});
    b.text({10, 150}, "Ink", 12, {0, 0, 0});
    QTemporaryDir dir;
    b.save(dir.filePath("a.pdf"));
    const test::ProcessResult r = engine({"analyse", dir.filePath("a.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parse_json(r.out);
    std::vector<std::string> keys;
    // Keys are gathered in the order the object holds them. The expected list is not alphabetical,
    // so this pins the order in which the engine writes them.
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"page", "page_count", "layers", "drawings", "seconds", "colors",
                                              "elements"}));
    ASSERT_EQ(j["colors"].size(), 4u);
    // The delimiter j is needed because the text itself holds a parenthesis followed by a quote,
    // which would end a plain raw string too early.
    EXPECT_EQ(write_json(j["colors"][0]), R"j(["Fill (1.00,0.00,0.00)", 2])j");
    EXPECT_EQ(write_json(j["colors"][3]), R"j(["Text (0.00,0.00,0.00)", 1])j");
    EXPECT_EQ(write_json(j["elements"]), R"({"path": 3, "image": 1, "text": 1})");
}

// The page measures 144 x 72 points, and 144 dpi gives two pixels per point, hence the 288 x 144
// image expected of each selector.
TEST(EngineCli, MaskWritesInkElementAndLayerMasks) {
    test::PdfBuilder b(144, 72);
    const int l = b.add_layer("Art");
    b.begin_layer(l).fill_rect({0, 0, 72, 72}, {1, 0, 0}).end_marked();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a.pdf");
    b.save(pdf);
    struct Case {
        QStringList selector;
        // Color type as stored in the PNG header: 2 is RGB without alpha, 6 is RGB with alpha.
        // Element masks are expected without alpha, the other two with it.
        int png_type;
    };
    // The page draws a single rectangle, so the element list also names an id with nothing behind
    // it, and the command must still succeed.
    const Case cases[] = {
        {{"--color", "Fill (1.00,0.00,0.00)"}, 6},
        {{"--elements", "elem_0,elem_9"}, 2},
        {{"--layer", "0"}, 6},
    };
    for (const auto& c : cases) {
        const QString out = dir.filePath("out.png");
        // All cases write to the same path; without the removal a file from the case before could
        // satisfy the checks below.
        QFile::remove(out);
        const test::ProcessResult r =
            engine(QStringList{"mask", pdf} + c.selector + QStringList{"--dpi", "144", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole output must be one time with two decimals, such as "0.12 s" and a line end;
        // anything before or after it breaks the match.
        EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d\d s\n$)").match(QString::fromStdString(r.out)).hasMatch())
            << r.out;
        EXPECT_EQ(test::png_color_type(out), c.png_type) << c.selector.join(' ').toStdString();
        EXPECT_EQ(QImage(out).size(), QSize(288, 144));
    }
    // In order: an ink the page does not have, an element list that is empty once split, two
    // selectors at once, a dpi that is no number, and no output path.
    const QStringList failing[] = {
        {"mask", pdf, "--color", "Fill (0.00,0.00,0.00)", "--dpi", "72", "-o", dir.filePath("x.png")},
        {"mask", pdf, "--elements", ",", "--dpi", "72", "-o", dir.filePath("x.png")},
        {"mask", pdf, "--color", "BK_CUT", "--layer", "0", "--dpi", "72", "-o", dir.filePath("x.png")},
        {"mask", pdf, "--layer", "0", "--dpi", "many", "-o", dir.filePath("x.png")},
        {"mask", pdf, "--layer", "0", "--dpi", "72"},
    };
    for (const auto& args : failing) {
        const test::ProcessResult r = engine(args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        // No failing case may leave a file, and since they share x.png, one left by an earlier
        // case would show up in the later ones too.
        EXPECT_FALSE(QFile::exists(dir.filePath("x.png")));
    }
}

TEST(EngineCli, BaseWritesTheTextureAndItsTimings) {
    test::PdfBuilder b(400, 200);
    b.fill_rect({0, 0, 400, 200}, {0, 1, 0});
    QTemporaryDir dir;
    b.save(dir.filePath("a.pdf"));
    const QString out = dir.filePath("base.png");
    // The ROI takes the left half of a 400 x 200 page, a square of 200 x 200 points.
    const auto r = engine({"base", dir.filePath("a.pdf"), "--res", "abc", "--roi", "0,0,0.5,1", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = parse_json(r.out);
    // "abc" reads as 1024; the 1022 x 1023 px crop grows to a longer side of 1024.
    EXPECT_EQ(j["width"], 1023);
    // Scaling the crop by 1024 / 1023 takes its width from 1022 to 1022.999, which rounds to 1023,
    // and its height to exactly 1024.
    EXPECT_EQ(j["height"], 1024);
    for (const char* key :
         {"render_seconds", "resize_seconds", "write_seconds", "seconds", "png_megapixels_per_second"})
        EXPECT_TRUE(j[key].is_number()) << key;
    // The size is read from the file as well, so the JSON cannot report one size while the texture
    // has another.
    EXPECT_EQ(QImage(out).size(), QSize(1023, 1024));
    // Two numbers are not an ROI. The texture of the run above still lies at this path, so only
    // the status can be checked.
    EXPECT_EQ(engine({"base", dir.filePath("a.pdf"), "--res", "2048", "--roi", "1,2", "-o", out}).status, 1);
    // Numbers that are no use as an ROI are refused before anything is rendered.
    for (const char* roi : {"nan,0,1,1", "0,0,inf,1", "0,0,65536,1", "0,-2147483648,1,1"}) {
        // Clears the texture of the successful run first; otherwise the check that no file exists
        // would fail for the wrong reason.
        QFile::remove(out);
        const auto bad = engine({"base", dir.filePath("a.pdf"), "--res", "1024", "--roi", roi, "-o", out});
        EXPECT_EQ(bad.status, 1) << roi;
        // The message must quote the ROI exactly as it was typed, not as parsed numbers written
        // out again.
        EXPECT_EQ(bad.err.rfind(std::string("error: --roi ") + roi + " has ", 0), 0u) << bad.err;
        EXPECT_FALSE(QFile::exists(out)) << roi;
    }
}

namespace {

// A job record of one product over a generated artwork and a four-point model, paths relative to
// the job file.
Json export_job() {
    // The layer has no mask file and selects its artwork by ink instead. That id must stay equal
    // to the color of the rectangle drawn in write_export_inputs(), or the layer would select
    // nothing.
    Json layer = Json::object();
    layer["name"] = "Red";
    layer["mask_path"] = nullptr;
    layer["metallic"] = 1.0;
    // A brace list of pairs that each begin with a string turns into an object; Json::array keeps
    // the inner layers a list even with one entry.
    layer["group"] = Json{
        {"name", "Red"},
        {"layers",
         Json::array(
             {Json{{"id", "Fill (1.00,0.00,0.00)"}, {"name", "Fill (1.00,0.00,0.00)"}, {"type", "Color"}}})}};
    Json job = Json::object();
    job["asset_name"] = "Card";
    job["layers_for_export"] = Json::array({layer});
    job["shader_layers_order"] = Json::array({"Red", "__base__"});
    // The left half of the page, which is exactly the part that write_export_inputs() paints red.
    job["roi"] = Json::array({0.0, 0.0, 0.5, 1.0});
    job["mesh"] = Json::object();
    job["base_material"] = Json{{"roughness", 0.5}};
    job["proj_type"] = "Planar";
    job["proj_params"] = Json{{"type", "Planar"}, {"axis", "+Z"}};
    job["uv_source_mode"] = "Custom";
    job["obj_path"] = "card.obj";
    job["selected_groups"] = Json::array();
    job["multi_rois"] = Json::array();
    job["res_val"] = 1024;
    job["pdf_path"] = "art/card.pdf";
    return job;
}

// Lays out art/card.pdf, card.obj and job.json under the names the record refers to. The record
// and the model text are parameters so that a test can pass broken ones while the artwork stays
// good.
void write_export_inputs(const QTemporaryDir& dir, const Json& job, const std::string& obj) {
    test::PdfBuilder b(400, 200);
    b.fill_rect({0, 0, 200, 200}, {1, 0, 0});
    QDir().mkpath(dir.filePath("art"));
    b.save(dir.filePath("art/card.pdf"));
    test::write_file(dir.filePath("card.obj"), obj);
    test::write_file(dir.filePath("job.json"), write_json(job, 2));
}

// A unit square as one four-sided face. Each corner pairs a point with the texture coordinate of
// the same number, and both have the same x and y.
const char* const CARD_OBJ =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";

}  // namespace

TEST(EngineCli, ExportWritesTheSceneAndItsStageTimes) {
    QTemporaryDir dir;
    write_export_inputs(dir, export_job(), CARD_OBJ);
    // Neither out nor Card exists yet, so the command has to create both levels.
    const QString scene = dir.filePath("out/Card");
    const auto r = engine({"export", dir.filePath("job.json"), "-o", scene, "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Progress lines come first and the JSON result is the last line. Trimming removes the final
    // line end, which would otherwise leave an empty last entry.
    const QStringList lines = QString::fromStdString(r.out).trimmed().split('\n');
    EXPECT_TRUE(lines.contains("[PBR_v2] Rendering base texture\u2026"));
    const Json j = parse_json(lines.last().toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"scene_dir", "seconds", "stages"}));
    // The folder is reported in cleaned form, so the expected path is cleaned the same way before
    // comparing.
    EXPECT_EQ(j["scene_dir"], QDir::cleanPath(scene).toStdString());
    std::vector<std::string> stages;
    for (const auto& [k, v] : j["stages"].items()) {
        stages.push_back(k);
        EXPECT_TRUE(v.is_number()) << k;
    }
    // The order matters as well as the names: stages must be listed in this sequence, each with a
    // number as its time.
    EXPECT_EQ(stages, (std::vector<std::string>{"open", "folder", "base", "masks", "base_check", "textures",
                                                "scene", "material"}));
    EXPECT_EQ(QImage(scene + "/textures/base.png").size(), QSize(1023, 1024));
    // The ROI holds nothing but the red square, so this point well inside the texture lies on
    // selected artwork. The comparison includes alpha, so the pixel must be opaque too.
    EXPECT_EQ(QImage(scene + "/textures/mask_Red.png").pixelColor(500, 500), QColor(76, 76, 76));
    const Json recipe = read_json_file(scene + "/Label_Recipe.json");
    EXPECT_EQ(recipe["name"], "Card");
    EXPECT_EQ(recipe["layers"][0]["mask"], "./textures/mask_Red.png");
    EXPECT_TRUE(QFile::exists(scene + "/source.obj"));
    EXPECT_FALSE(QFile::exists(scene + "/extras.obj"));
}

// Each row spoils one thing in a job that otherwise exports, so the failure can be put down to
// that row. The rows differ in how far the run gets before it stops.
TEST(EngineCli, BrokenJobsFailWithOneErrorLine) {
    // Rows may stop after job_text, as the later fields have defaults: the good model, no base
    // texture, and no demand on the wording.
    struct Case {
        const char* what;
        // Edits the record before it is written; nullptr gives an empty function, which the loop
        // skips.
        std::function<void(Json&)> change;
        const char* job_text;  // instead of the record, when set
        std::string obj = CARD_OBJ;
        // Tells whether the failure comes after the base texture was written. Only the bad face
        // sets it: its index 7 is past the three points, and that is noticed later than the faults
        // in the job itself.
        bool base_written = false;
        // An empty text is found at position 0 of any string, so rows without one pass this check.
        std::string says = "";  // part of the error line
    };
    // Builds an edit that sets one key and also switches the projection to Cylindrical. Key and
    // value are captured by copy because the edit runs later, in the loop, when the arguments of
    // this call are gone.
    const auto set = [](const char* key, Json value) {
        return [key, value](Json& j) {
            j[key] = value;
            j["proj_type"] = "Cylindrical";
        };
    };
    // The brackets balance, so the text is well-formed JSON and its depth is the only ground for
    // refusing it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Several values sit beyond the 32-bit integer range, whose largest value is 2147483647:
    // 3000000000 as an index, 1e20 as a count. Reading /dev/zero would never reach an end, so that
    // row must be refused by the kind of file.
    const std::vector<Case> cases = {
        {"truncated JSON", nullptr, "{\"pdf_path\": \"art/card.pdf\", \"layers_for_export\": ["},
        {"not a record", nullptr, "[1, 2, 3]"},
        {"no artwork", [](Json& j) { j.erase("pdf_path"); }, nullptr},
        {"missing artwork", [](Json& j) { j["pdf_path"] = "nowhere.pdf"; }, nullptr},
        {"artwork that is no PDF", [](Json& j) { j["pdf_path"] = "card.obj"; }, nullptr},
        {"ROI of three numbers",
         [](Json& j) {
             j["roi"] = Json::array({0, 0, 1});
         },
         nullptr},
        {"layers that are no list", [](Json& j) { j["layers_for_export"] = "Red"; }, nullptr},
        {"a face past the points", nullptr, nullptr, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 7\n", true},
        // ROIs far off the page once overflowed the canvas arithmetic and crashed the compositor.
        {"ROI at -2^31", set("roi", Json::array({0.02, -2147483648.0, 0.96, 0.96})), nullptr, CARD_OBJ, false,
         "bad job: `roi` [0.02, -2147483648.0, 0.96, 0.96] has an edge outside -1.0..2.0 (the page is 0..1)"},
        {"ROI at -5e6", set("roi", Json::array({0.02, -5e6, 0.96, 0.96})), nullptr, CARD_OBJ, false, "`roi`"},
        {"ROI of 1e308", set("roi", Json::array({0, 0, 1e308, 1e308})), nullptr, CARD_OBJ, false, "`roi`"},
        {"ROI 65536 pages wide", set("roi", Json::array({0, 0, 65536, 1})), nullptr, CARD_OBJ, false,
         "`roi`"},
        {"box-unwrap rectangle of 1e308",
         set("multi_rois", Json::array({Json::array({0, 0, 0.5, 0.5}), Json::array({0, 0, 1e308, 1})})),
         nullptr, CARD_OBJ, false, "bad job: `multi_rois[1]` [0, 0, 1e+308, 1] has an edge outside"},
        {"mesh index past 2^31", set("mesh", Json{{"face_vertex_indices", Json::array({0, 3000000000LL})}}),
         nullptr, CARD_OBJ, false, "bad job: `face_vertex_indices` holds 3000000000"},
        {"mesh count of 1e20", set("mesh", Json{{"face_vertex_counts", Json::array({1e20})}}), nullptr,
         CARD_OBJ, false, "`face_vertex_counts`"},
        {"job nested 100,000 deep", nullptr, nullptr, CARD_OBJ, false, "nested deeper than 512 levels"},
        {"artwork that is a folder", [](Json& j) { j["pdf_path"] = "art"; }, nullptr, CARD_OBJ, false,
         "art: it is a folder, not a file"},
        {"artwork that is a device", [](Json& j) { j["pdf_path"] = "/dev/zero"; }, nullptr, CARD_OBJ, false,
         "/dev/zero: it is not a regular file"},
    };
    for (const Case& c : cases) {
        // A fresh folder per row, so a base texture written in one row cannot be mistaken for
        // output of the next.
        QTemporaryDir dir;
        Json job = export_job();
        if (c.change) c.change(job);
        write_export_inputs(dir, job, c.obj);
        // Has to follow write_export_inputs(), which writes job.json itself and would replace this
        // text.
        if (c.job_text) test::write_file(dir.filePath("job.json"), c.job_text);
        // The expected message doubles as the mark of this row, so the two texts must be changed
        // together; otherwise the row would run with the good job.
        if (c.says == "nested deeper than 512 levels")
            test::write_file(dir.filePath("job.json"), "{\"roi\": " + deep + "}");
        const QString scene = dir.filePath("scene");
        const auto r = engine({"export", dir.filePath("job.json"), "-o", scene});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        // Compared in both directions: the texture must be absent after an early refusal and
        // present after the late one.
        EXPECT_EQ(QFile::exists(scene + "/textures/base.png"), c.base_written) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
    QTemporaryDir dir;
    // The job is good here, which leaves the thread count as the only cause of failure: zero is
    // refused just like a word.
    write_export_inputs(dir, export_job(), CARD_OBJ);
    for (const char* threads : {"0", "many"})
        EXPECT_EQ(engine({"export", dir.filePath("job.json"), "-o", dir.filePath("s"), "--threads", threads})
                      .status,
                  1);
}

TEST(EngineCli, BatchExportsEveryJobIntoOneBatchFolderWithItsManifest) {
    QTemporaryDir dir;
    write_export_inputs(dir, export_job(), CARD_OBJ);
    Json second = export_job();
    second["asset_name"] = "card";  // meets "Card" in another letter case
    second["res_val"] = 4096;       // --res decides for all
    // The second job uses the same artwork and model files, so only its record has to be added.
    test::write_file(dir.filePath("job2.json"), write_json(second, 2));
    const QString out = dir.filePath("project/USD");
    const auto r = engine({"batch", "-o", out, "--res", "1024", "--bootstrap", dir.filePath("job.json"),
                           dir.filePath("job2.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList lines = QString::fromStdString(r.out).trimmed().split('\n');
    // Stops the test here if lines are missing, since the checks below index from the end of the
    // list.
    ASSERT_GE(lines.size(), 3);
    // The percentage is the share of jobs already finished: 0 of 2 gives 0%, and 1 of 2 gives 50%
    // when the second starts.
    EXPECT_EQ(lines.first(), "0% Exporting: Card (1/2)...");
    EXPECT_TRUE(lines.contains("50% Exporting: card (2/2)..."));
    EXPECT_EQ(lines.at(lines.size() - 2), "100% Export complete!");
    const QRegularExpression progress_line("^\\d{1,3}% .+");
    // Stops one short of the end because the last line is the JSON result, not progress.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(progress_line.match(lines[i]).hasMatch()) << lines[i].toStdString();

    const Json j = parse_json(lines.last().toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"batch_dir", "seconds", "products"}));
    // Names that differ only in letter case would share a folder on some file systems, so the
    // second gets a number but keeps its own spelling.
    EXPECT_EQ(write_json(j["products"]), R"(["Card", "card_2"])");
    // The folder name is not fixed beyond its prefix, so the test takes the path from the result.
    const QString batch = QString::fromStdString(j["batch_dir"].get<std::string>());
    EXPECT_EQ(QFileInfo(batch).absolutePath(), QDir::cleanPath(out));
    EXPECT_TRUE(QFileInfo(batch).fileName().startsWith("Universal_"));
    const Json manifest = read_json_file(batch + "/Brelvik_Batch.json");
    EXPECT_EQ(manifest["asset_count"], 2);
    EXPECT_EQ(manifest["assets"][1]["recipe_path"], "./card_2/Label_Recipe.json");
    // This product's record asks for 4096; a longer side of 1024 shows that --res won.
    EXPECT_EQ(QImage(batch + "/card_2/textures/base.png").size(), QSize(1023, 1024));
    // The script must hold the manifest's path as built from the reported batch folder, character
    // for character.
    EXPECT_NE(test::read_file(batch + "/_bk_bootstrap.py")
                  .find("BRELVIK_MANIFEST = \"" + batch.toStdString() + "/Brelvik_Batch.json\""),
              std::string::npos);
}

TEST(EngineCli, BatchWithAFailingJobExitsWithoutAManifest) {
    QTemporaryDir dir;
    write_export_inputs(dir, export_job(), CARD_OBJ);
    test::write_file(dir.filePath("bad.obj"), "v 0 0 0\nv 1 0 0\nv zz 1 0\nf 1 2 3\n");
    Json broken = export_job();
    broken["asset_name"] = "Broken";
    broken["obj_path"] = "bad.obj";
    test::write_file(dir.filePath("broken.json"), write_json(broken, 2));
    // The good job is listed again after the broken one. It would become Card_2, so its absence
    // shows that the batch stops at the first failure.
    const auto r = engine({"batch", "-o", dir.filePath("out"), dir.filePath("job.json"),
                           dir.filePath("broken.json"), dir.filePath("job.json")});
    EXPECT_EQ(r.status, 1);
    const QStringList err = QString::fromStdString(r.err).trimmed().split('\n');
    EXPECT_TRUE(err.last().startsWith("error: ")) << r.err;
    // A failed batch prints no result to read the folder from, so it is looked up on disk. Exactly
    // one must exist before first() is used.
    const QStringList batches = QDir(dir.filePath("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(batches.size(), 1);
    const QString batch = dir.filePath("out/" + batches.first());
    // Products finished before the failure stay on disk; the missing manifest is what tells this
    // folder from a complete batch.
    EXPECT_TRUE(QFile::exists(batch + "/Card/Label_Recipe.json"));
    EXPECT_FALSE(QFile::exists(batch + "/Card_2/Label_Recipe.json"));
    EXPECT_FALSE(QFile::exists(batch + "/Brelvik_Batch.json"));
    EXPECT_EQ(QString::fromStdString(r.out).count("Export complete!"), 0);

    // Jobs over two artworks, or disagreeing resolutions without --res, are refused before anything.
    Json other = export_job();
    other["pdf_path"] = "card.obj";
    test::write_file(dir.filePath("other.json"), write_json(other, 2));
    Json finer = export_job();
    finer["res_val"] = 2048;
    test::write_file(dir.filePath("finer.json"), write_json(finer, 2));
    for (const char* job : {"other.json", "finer.json"}) {
        const auto refused =
            engine({"batch", "-o", dir.filePath("refused"), dir.filePath("job.json"), dir.filePath(job)});
        EXPECT_EQ(refused.status, 1) << job;
        // Even the output folder must not appear, which shows that the jobs are compared before
        // anything is written.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("refused"))) << job;
    }
}

// A full disk fails the command with the cause, instead of a mask renamed into place empty.
TEST(EngineCli, AFullDiskFailsTheCommandAndKeepsTheOldFile) {
    test::SmallDisk disk(64);
    SKIP_WITHOUT_SMALL_DISK(disk);
    // Inputs live on the ordinary disk, so that only the output meets the lack of space.
    QTemporaryDir dir;
    write_export_inputs(dir, export_job(), CARD_OBJ);
    const QString pdf = dir.filePath("art/card.pdf");
    const QString mask = disk.file("m.png");
    // Must be written before fill(), while there is still room for it.
    test::write_file(mask, "old mask");
    disk.fill();
    for (const QStringList& selector : {QStringList{"--color", "Fill (1.00,0.00,0.00)"},
                                        QStringList{"--elements", "elem_0"}, QStringList{"--layer", "0"}}) {
        const auto r = engine(QStringList{"mask", pdf} + selector + QStringList{"--dpi", "72", "-o", mask});
        EXPECT_EQ(r.status, 1) << selector.join(' ').toStdString();
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        // The earlier file must survive byte for byte, so a failed write may neither truncate nor
        // replace it.
        EXPECT_EQ(test::read_file(mask), "old mask");
    }
    const auto r = engine({"export", dir.filePath("job.json"), "-o", disk.file("scene")});
    EXPECT_EQ(r.status, 1);
    // The message has to name the file that failed along with the system's reason.
    EXPECT_NE(r.err.find("base.png: No space left on device"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(disk.file("scene/textures/base.png")));
}
