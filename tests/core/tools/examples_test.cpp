/*
 * Keeps the sample files consistent with the programs and with each other. One test runs the
 * generator into a temporary folder and compares its files with the committed ones; the other
 * opens the sample label and looks up the inks and elements that the sample job refers to.
 */
#include "core/analysis/color_extractor.h"
#include "core/base/json_io.h"
#include "core/pdf/pdf_document.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {
QString examples(const QString& name) {
    return QDir(QStringLiteral(BRELVIK_SOURCE_DIR "/examples")).filePath(name);
}
}  // namespace

// The committed samples are what the generator writes, so they can be regenerated at will.
TEST(Examples, CommittedFilesMatchTheGenerator) {
    QTemporaryDir dir;
    const auto r = test::run_program(test::built_program("make-examples"), {dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps a failure to one short message instead of printing both
    // files in full.
    for (const char* name : {"label.pdf", "bottle.obj", "bottle.mtl"})
        EXPECT_TRUE(test::read_file(dir.filePath(name)) == test::read_file(examples(name)))
            << name << " differs from the generator's output; run build/make-examples examples";
}

// The hand-kept job names element ids of the label: each must still be an element of the kind and
// ink its entry names.
TEST(Examples, JobEntriesNameElementsOfTheLabel) {
    const Json job = read_json_file(examples("job.json"));
    ColorExtractor colors(PdfDocument::open(examples("label.pdf")));
    int checked = 0;
    for (const Json& layer : job["layers_for_export"])
        for (const Json& entry : layer["group"]["layers"]) {
            const std::string type = entry["type"];
            if (type == "Color") {
                EXPECT_TRUE(colors.colors.contains(entry["id"].get<std::string>())) << entry["id"];
            } else if (type == "Element") {
                const ElementRecord* e = colors.get_element_by_id(entry["id"].get<std::string>());
                // Ends the test on an unknown id, since the lines below read through the pointer.
                ASSERT_NE(e, nullptr) << entry["id"];
                const std::string name = entry["name"];
                QString kind = QString::fromStdString(e->type);
                // Entry names start with the capitalised kind, so type "path" with id "elem_3"
                // must read "Path elem_3 - " before the ink.
                kind[0] = kind[0].toUpper();
                EXPECT_EQ(name.rfind(kind.toStdString() + " " + e->id + " - ", 0), 0u) << name;
                // Only the first 20 characters after the dash are compared with the ink.
                EXPECT_EQ(name.substr(name.find(" - ") + 3, 20), e->color_key.substr(0, 20)) << name;
            } else {
                continue;
            }
            ++checked;
        }
    // Guards against passing on an empty or mostly skipped job.
    EXPECT_GE(checked, 8);
}
