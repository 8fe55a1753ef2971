/*
 * Checks how a batch of products is named, numbered, exported and recorded in a manifest. The
 * naming helpers are called directly, while the batch tests hand _run_export_batch a FakeExport,
 * which reports steps and writes a small recipe, and a Progress, which records the messages that
 * come out. Comparing the two shows how a product's own percentages are fitted into its share of
 * the bar. Both helpers give out callbacks that point back at themselves, so they have to outlive
 * the batch call.
 */
#include "core/export/batch_export.h"

#include "core/base/json_io.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brelvik;

namespace {

// Name and folder are given apart, so a test can pair "Bottle_A" with "Bottle_A_2" as a name clash
// would. The folder is created here, before the exporter writes into it.
ExportJob job_named(const QTemporaryDir& dir, const std::string& name, const std::string& folder) {
    ExportJob job;
    job.asset_name = name;
    job.asset_out_dir = dir.filePath(QString::fromStdString(folder));
    QDir().mkpath(job.asset_out_dir);
    return job;
}

// Stands in for the scene export: reports the export's own steps and writes a recipe, or fails.
struct FakeExport {
    // Percentages in the order they are reported; -1 goes with a message that has no percentage.
    std::vector<int> steps = {5, -1, 20, 70, 75, 85, 95, -1};
    // Index of the product that throws, counted from 0. The default of -1 matches no index, so
    // nothing fails.
    int fail_at = -1;
    std::vector<std::string> exported;

    SceneExporter exporter() {
        return [this](const BatchContext&, Json&, const SceneExportArgs& a) {
            // Taken before the push_back, so the first product gets index 0.
            const int index = static_cast<int>(exported.size());
            exported.push_back(a.asset_name);
            for (int p : steps) a.status_callback("step", p);
            // By now the name is recorded and the steps are reported, but no recipe exists. A
            // failed product is therefore listed in exported and leaves no file.
            if (index == fail_at) throw std::runtime_error("mask write failed");
            test::write_file(QDir(a.scene_dir_override).filePath("Label_Recipe.json"), "{}");
            return a.scene_dir_override;
        };
    }
};

struct Progress {
    std::vector<std::pair<std::string, int>> seen;
    ProgressCallback callback() {
        return ProgressCallback([this](const QString& m, int p) { seen.emplace_back(m.toStdString(), p); });
    }
    std::vector<int> percents_of(const std::string& message) const {
        std::vector<int> out;
        for (const auto& [m, p] : seen)
            if (m == message) out.push_back(p);
        return out;
    }
};

}  // namespace

TEST(BatchExport, ProductNamesAreSanitisedPerCodePoint) {
    // One underscore replaces one code point, not one byte: "é😀" is six bytes in UTF-8 and becomes
    // two underscores. In "../up" the two dots and the slash give three.
    const std::pair<std::string, std::string> cases[] = {
        {"Bottle A", "Bottle_A"}, {"Bottle-A", "Bottle-A"},     {"a/b", "a_b"}, {"a\\b", "a_b"}, {"é😀", "__"},
        {"../up", "___up"},       {"Café_Jar-2", "Caf__Jar-2"}, {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(sanitize_product_name(name), expected) << name;
}

TEST(BatchExport, FoldersThatMeetExactlyOrInAnotherCaseGetANumber) {
    // The second "Bottle_A" takes _2. "bottle_a" then meets both of these when case is ignored and
    // moves on to _3. The literal "Bottle_A_2" finds its own name taken and gets a further _2.
    // "Bottle-A" differs by its hyphen and stays as it is.
    EXPECT_EQ(unique_product_folders({"Bottle_A", "Bottle-A", "Bottle_A", "bottle_a", "Bottle_A_2", "Jar"}),
              (std::vector<std::string>{"Bottle_A", "Bottle-A", "Bottle_A_2", "bottle_a_3", "Bottle_A_2_2",
                                        "Jar"}));
}

TEST(BatchExport, BatchFoldersAreStampedNumberedInOneSecondAndTheNewestIsTheLatest) {
    QTemporaryDir dir;
    const QString out = dir.filePath("USD");
    const QDateTime day1(QDate(2026, 3, 1), QTime(23, 59, 58));
    const QDateTime day2(QDate(2026, 3, 2), QTime(0, 0, 1));
    // The USD folder does not exist yet, which yields an empty path and no error.
    EXPECT_EQ(newest_batch_folder(out), QString());
    const QString first = create_batch_folder(out, day2);
    EXPECT_EQ(QFileInfo(first).fileName(), "Universal_20260302_000001");
    EXPECT_EQ(QFileInfo(create_batch_folder(out, day2)).fileName(), "Universal_20260302_000001_2");
    // Made last but stamped three seconds earlier, so picking the newest by order of creation
    // would give the wrong folder. "Other" is newer still and has to be passed over.
    create_batch_folder(out, day1);
    QDir(out).mkdir("Other");
    EXPECT_EQ(QFileInfo(newest_batch_folder(out)).fileName(), "Universal_20260302_000001_2");
    // A project folder takes precedence over the artwork's. Without a project the output goes
    // beside the artwork, and with neither there is no path.
    EXPECT_EQ(batch_output_dir("/p/Proj", "/art/label.pdf"), "/p/Proj/USD");
    EXPECT_EQ(batch_output_dir("", "/art/label.pdf"), "/art/Brelvik_Output/USD");
    EXPECT_EQ(batch_output_dir("", ""), QString());
}

TEST(BatchExport, ManifestBytesNameEveryJobsOwnFolder) {
    QTemporaryDir dir;
    // "Bottle A" and "Bottle_A" sanitise to the same name, so the manifest has to take the folder
    // from the job and not work it out from the asset name.
    const std::vector<ExportJob> jobs = {job_named(dir, "Bottle A", "Bottle_A"),
                                         job_named(dir, "Bottle_A", "Bottle_A_2"),
                                         job_named(dir, "Crème 😀", "Cr_me__")};
    const QString path = write_batch_manifest(dir.path(), jobs, QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    EXPECT_EQ(path, dir.filePath("Brelvik_Batch.json"));
    EXPECT_GOLDEN("batch_manifest.json", test::read_file(path));
}

TEST(BatchExport, ProductsShareTheBarAndEachKeepsItsOwnStepsWhenAlone) {
    QTemporaryDir dir;
    {
        std::vector<ExportJob> jobs = {job_named(dir, "A", "A"), job_named(dir, "B", "B"),
                                       job_named(dir, "C", "C")};
        FakeExport fake;
        Progress progress;
        EXPECT_EQ(_run_export_batch(jobs, dir.path(), dir.path(), 1024, "Universal", {}, fake.exporter(),
                                    progress.callback()),
                  dir.path());
        EXPECT_EQ(progress.percents_of("Exporting: A (1/3)..."), std::vector<int>{0});
        // Product i of three starts at i * 100 / 3 rounded down: 0, 33 and 66.
        EXPECT_EQ(progress.percents_of("Exporting: B (2/3)..."), std::vector<int>{33});
        EXPECT_EQ(progress.percents_of("Exporting: C (3/3)..."), std::vector<int>{66});
        // The second product's steps, in order: 5 20 70 75 85 95 within 33..66; -1 stays -1.
        std::vector<int> steps;
        // The fake uses the text "step" for all products, so the "Exporting: " lines are what
        // tells whose steps follow.
        bool in_second = false;
        for (const auto& [m, p] : progress.seen) {
            if (m.rfind("Exporting: ", 0) == 0)
                in_second = m == "Exporting: B (2/3)...";
            else if (in_second)
                steps.push_back(p);
        }
        // A step p lands on 33 + p * 33 / 100, rounded down: 5 gives 34, 70 gives 56 and 95 gives
        // 64.
        EXPECT_EQ(steps, (std::vector<int>{34, -1, 39, 56, 57, 61, 64, -1}));
        EXPECT_EQ(progress.seen.back(), (std::pair<std::string, int>{"Export complete!", 100}));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("Brelvik_Batch.json")));
    }
    {
        QTemporaryDir one;
        std::vector<ExportJob> jobs = {job_named(one, "Solo", "Solo")};
        FakeExport fake;
        Progress progress;
        _run_export_batch(jobs, one.path(), one.path(), 1024, "Universal", {}, fake.exporter(),
                          progress.callback());
        // A single product owns the whole bar, so its percentages pass through unscaled.
        EXPECT_EQ(progress.percents_of("step"), fake.steps);
        EXPECT_EQ(progress.seen.back().second, 100);
    }
}

TEST(BatchExport, AFailingProductEndsTheBatchWithoutAManifest) {
    QTemporaryDir dir;
    std::vector<ExportJob> jobs = {job_named(dir, "A", "A"), job_named(dir, "B", "B"),
                                   job_named(dir, "C", "C")};
    FakeExport fake;
    fake.fail_at = 1;
    Progress progress;
    try {
        _run_export_batch(jobs, dir.path(), dir.path(), 1024, "Universal", {}, fake.exporter(),
                          progress.callback());
        FAIL() << "the batch did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "mask write failed");
    }
    // B is listed because it was started; C is not, because the exception ends the loop before it.
    EXPECT_EQ(fake.exported, (std::vector<std::string>{"A", "B"}));
    // What A wrote before the failure stays on disk.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("A/Label_Recipe.json")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Brelvik_Batch.json")));
    EXPECT_TRUE(progress.percents_of("Export complete!").empty());
}

TEST(BatchExport, AManifestThatCannotBeWrittenStillEndsTheBatchWell) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("Brelvik_Batch.json");  // a folder where the file should go
    std::vector<ExportJob> jobs = {job_named(dir, "A", "A")};
    FakeExport fake;
    Progress progress;
    EXPECT_EQ(_run_export_batch(jobs, dir.path(), dir.path(), 1024, "Universal", {}, fake.exporter(),
                                progress.callback()),
              dir.path());
    // The manifest counts as an extra: the textures are already exported, so its failure neither
    // throws nor holds back the final 100.
    EXPECT_EQ(progress.seen.back(), (std::pair<std::string, int>{"Export complete!", 100}));
}

TEST(BatchExport, WithoutAnArtworkTheRealExportFailsClearly) {
    QTemporaryDir dir;
    std::vector<ExportJob> jobs = {job_named(dir, "A", "A")};
    // The empty exporter puts no fake in its place, and the empty context holds no artwork to
    // render.
    EXPECT_THROW(_run_export_batch(jobs, dir.path(), dir.path(), 1024, "Universal", {}, {}, {}),
                 std::runtime_error);
}
