// An export job read as the engine's command line reads it, then the whole scene export run on a
// generated artwork at a small resolution: ROIs, box-unwrap rectangles, the mesh record, layers
// with their shader groups and materials, painted masks, the model and the projection.
#include "support/fuzz_support.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/export/export_job.h"
#include "core/export/pbr_exporter.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <exception>

using namespace brelvik;

namespace {

// The artwork (the layered seed of the PDF target) and the files a job may name beside it.
struct Fixture {
    std::shared_ptr<PdfDocument> doc;
    std::unique_ptr<AIExtractor> extractor;
    std::unique_ptr<ColorExtractor> colors;
    QDir base;

    Fixture() : base(QDir(fuzz::setup()).filePath("job")) {
        QDir().mkpath(base.path());
        doc = PdfDocument::open(QStringLiteral(BRELVIK_SOURCE_DIR "/tests/fuzz/pdf/seeds/layers_inks.pdf"));
        extractor = std::make_unique<AIExtractor>(doc);
        colors = std::make_unique<ColorExtractor>(doc);
        const char* box =
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
            "g Label\nf 1/1 2/2 3/3 4/4\ng Cap\nf 4/4 3/3 2/2\n";
        for (const char* name : {"bottle.obj", "card.obj", "model.obj"}) {
            QFile f(base.filePath(name));
            if (f.open(QIODevice::WriteOnly)) f.write(box);
        }
        QImage paint(24, 16, QImage::Format_ARGB32);
        paint.fill(Qt::transparent);
        for (int x = 0; x < 12; ++x) paint.setPixelColor(x, 8, Qt::white);
        paint.save(base.filePath("paint.png"));
        QImage mask(48, 48, QImage::Format_Grayscale8);
        mask.fill(200);
        mask.save(base.filePath("mask.png"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    ExportJobFile job;
    try {
        job = read_export_job(parse_json(fuzz::text_of(data, size)), f.base);
    } catch (const std::exception&) {
        return 0;  // refused with an error, as the command line reports it
    }
    SceneExportArgs& a = job.args;
    a.res_val = 48;  // every size rule holds at any resolution; small ones keep the runs fast
    a.scene_dir_override = QDir(fuzz::scratch_dir()).filePath("scene");
    try {
        export_pbr_scene_v2(*f.extractor, *f.colors, job.layers, a);
    } catch (const std::exception&) {
    }
    return 0;
}
