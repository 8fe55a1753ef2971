/*
 * Runs the built quorvane-engine program as a separate process and judges it by exit status,
 * output and error text. A readable PDF gives status 0 and JSON, an unreadable one gives status 1
 * and a single error line, and an unknown command gives status 2. The input files are made in a
 * temporary folder just before the run.
 */
#include "core/json_io.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {
test::ProcessResult engine(const QStringList& args) {
    return test::run_program(test::built_program("quorvane-engine"), args);
}
}  // namespace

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
    // The 612 x 792 page is turned by 90 degrees, so width and height come out swapped.
    EXPECT_EQ(write_json(j["page"]), R"({"width": 792.0, "height": 612.0, "rotation": 90})");
    EXPECT_EQ(j["page_count"], 1);
    EXPECT_EQ(j["layers"].size(), 1u);
    EXPECT_EQ(j["drawings"], 2);
    EXPECT_TRUE(j["seconds"].is_number_float());
}

TEST(EngineCli, UnreadableInputFailsWithOneErrorLine) {
    QTemporaryDir dir;
    test::write_file(dir.filePath("bad.pdf"), "not a pdf at all");
    test::write_file(dir.filePath("zero.pdf"), test::zero_page_pdf().toStdString());
    test::write_file(dir.filePath("locked.pdf"), test::encrypted_pdf().toStdString());
    // Nothing writes missing.pdf, so it stands for a path that does not exist.
    for (const char* name : {"bad.pdf", "zero.pdf", "locked.pdf", "missing.pdf"}) {
        const test::ProcessResult r = engine({"analyse", dir.filePath(name)});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(r.out.empty()) << name;
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix check.
        EXPECT_EQ(r.err.rfind("error: cannot open ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(engine({"frobnicate"}).status, 2);
}
