/*
 * Does the slow work of a document open off the interface thread. LoadWorker builds the
 * AIExtractor, then the ColorExtractor on the same document, waits for the purge and hands both
 * over in its finished signal. BasePreviewRenderWorker renders one PNG and reports its path.
 * Exceptions become error signals, while a run that was given up may end with neither finished nor
 * error.
 */
#include "ui/app/load_workers.h"

#include "core/analysis/base_preview.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QElapsedTimer>

#include <exception>
#include <string>

namespace brelvik {
LoadWorker::LoadWorker(QString path, TaskHandle purged, QObject* parent)
    : QThread(parent), file_path(std::move(path)), purged_(std::move(purged)) {}

void LoadWorker::run() {
    // The MuPDF context of this thread is its own clone, made by the first call into the library.
    try {
        QElapsedTimer total, step;
        total.start();
        emit progress(5, QString::fromUtf8("Opening AI/PDF document…"));
        step.start();
        auto extractor = std::make_shared<AIExtractor>(file_path);
        console_tagged("LoadWorker", "AIExtractor: " + elapsed_text(step));
        // The one interruption check of the load: a request that comes later lets the parsing
        // below run to its end, and the receiver has to ignore the result.
        if (isInterruptionRequested()) return;  // the load was given up; nobody waits for it

        emit progress(35,
                      QString::fromUtf8("Parsing vector paths (this can take a while on packaging files)…"));
        step.restart();
        // Built on the document the extractor has already opened, so the file is not opened a
        // second time and both results belong together.
        auto colors = std::make_shared<ColorExtractor>(extractor->doc);
        console_tagged("LoadWorker", "ColorExtractor: " + elapsed_text(step) + " (" +
                                         std::to_string(colors->elements.size()) + " elements)");

        // Waited for only now, so the purge can run alongside the parsing and costs extra time
        // only if it is the slower of the two.
        purged_.wait();
        emit progress(100, "Ready");
        console_tagged("LoadWorker", "TOTAL: " + elapsed_text(total));
        emit finished(std::move(extractor), std::move(colors));
    } catch (const std::exception& e) {
        console_tagged("LoadWorker", std::string("Load failed: ") + e.what());
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        // Nothing may leave run(): an exception that escapes a thread function ends the whole
        // program.
        console_tagged("LoadWorker", "Load failed: unknown error");
        emit error("unknown error");
    }
}

BasePreviewRenderWorker::BasePreviewRenderWorker(QString path, int render_dpi,
                                                 std::shared_ptr<std::atomic<bool>> wanted, QObject* parent)
    : QThread(parent), pdf_path(std::move(path)), dpi(render_dpi), wanted_(std::move(wanted)) {}

void BasePreviewRenderWorker::run() {
    try {
        const QString folder = private_temp_dir("Brelvik_Preview");
        const QString out = QDir(folder).filePath("base_preview.png");
        auto wanted = wanted_;
        // The renderer gets a test instead of a fixed answer, so it can ask again as it works.
        // Either an interruption or a cleared flag says stop; without a flag only the interruption
        // counts. The lambda holds its own share of the flag.
        const auto result = render_base_preview(pdf_path, dpi, out, [this, wanted] {
            return !isInterruptionRequested() && (!wanted || wanted->load());
        });
        // An empty result is neither a success nor an error, so nothing is emitted.
        if (result) emit finished(result->path);
    } catch (const std::exception& e) {
        console_tagged("BasePreview", std::string("Render failed: ") + e.what());
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        console_tagged("BasePreview", "Render failed: unknown error");
        emit error("unknown error");
    }
}

}  // namespace brelvik
