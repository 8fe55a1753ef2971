// The bridge manifest read from its file, its clipped rasters collected and the clip corrections
// applied to the images of a generated artwork.
#include "support/fuzz_support.h"

#include "core/analysis/bridge_importer.h"
#include "core/analysis/color_extractor.h"
#include "core/pdf/pdf_document.h"

#include <exception>

using namespace brelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ColorExtractor* colors = [] {
        fuzz::setup();
        return new ColorExtractor(
            PdfDocument::open(QStringLiteral(BRELVIK_SOURCE_DIR "/tests/fuzz/pdf/seeds/clipped_images.pdf")));
    }();
    const QString path = fuzz::write_input("manifest.json", data, size);
    try {
        const BridgeManifest manifest(path);
        (void)collect_clipped_rasters(manifest.tree, manifest.artboard, 612, 792);
        colors->apply_manifest_clip_bounds(manifest);
    } catch (const std::exception&) {
        // A malformed manifest or node fails the correction with an error, which the load reports.
    }
    return 0;
}
