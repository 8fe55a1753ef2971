/*
 * Runs the background side of opening a document and filters what comes back by generation.
 * begin() takes a new generation number, launch() starts the purge and the loader thread, and
 * start_preview() starts the render thread. Their slots, like the timers of later(), capture the
 * number current at their start and do nothing once it has changed. abandon() raises the number,
 * so results already queued for the interface thread are dropped too.
 */
#include "ui/app/document_loader.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/folder_purge.h"
#include "core/base/task_pool.h"
#include "core/base/user_paths.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/load_workers.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace brelvik {
namespace {

// Starts the emptying of `dir` on the worker threads. Purges run one after another, so a purge left
// over from an abandoned load can never run into the files of a later one.
TaskHandle start_preview_purge(const QString& dir) {
    // Static, so every loader in the process shares the one queue and its order.
    static SerialQueue purges;
    return purges.submit([dir](const TaskControl&) { DocumentLoader::purge_preview_folder(dir); });
}

}  // namespace

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {}

void DocumentLoader::purge_preview_folder(const QString& dir) {
    // Caught here so that a failed purge only leaves old files behind and does not fail the load
    // waiting for it.
    try {
        purge_folder_contents(dir);
    } catch (const std::exception& e) {
        console_tagged("Temp Purge", e.what());
    }
}

DocumentLoader::~DocumentLoader() {
    abandon();
    stop_workers();
}

void DocumentLoader::set_analysers(std::shared_ptr<AIExtractor> extractor,
                                   std::shared_ptr<ColorExtractor> colors) {
    extractor_ = std::move(extractor);
    colors_ = std::move(colors);
}

void DocumentLoader::clear_analysers() {
    extractor_.reset();
    colors_.reset();
}

bool DocumentLoader::is_open_document(const QString& path) const {
    if (!extractor_ || path.isEmpty()) return false;
    const QFileInfo open(extractor_->file_path), asked(path);
    // Canonical paths resolve symbolic links, so two routes to one file compare equal. They are
    // empty for a file that does not exist, in which case the cleaned absolute paths are compared
    // as plain text.
    const QString a = open.canonicalFilePath(), b = asked.canonicalFilePath();
    if (!a.isEmpty() && !b.isEmpty()) return a == b;
    return QDir::cleanPath(open.absoluteFilePath()) == QDir::cleanPath(asked.absoluteFilePath());
}

int DocumentLoader::begin() {
    running_ = true;
    return ++generation_;
}

void DocumentLoader::launch(const QString& path) {
    // Stays empty if the folder cannot be obtained or the purge cannot be queued; the load then
    // goes on without waiting for a purge.
    TaskHandle purged;
    try {
        purged = start_preview_purge(private_temp_dir("Brelvik_Preview"));
    } catch (const std::exception& e) {
        console_line(std::string("[load_pdf] Temp purge failed: ") + e.what());
    }
    auto* worker = new LoadWorker(path, purged);
    load_worker_ = worker;
    // A copy, not the member: the lambdas compare the number of this load with whatever
    // generation_ holds when a signal arrives. With 3 captured, an abandon() makes the member 4
    // and the signal is dropped.
    const int generation = generation_;
    connect(worker, &LoadWorker::progress, this, [this, generation](int value, const QString& message) {
        if (is_current(generation)) emit progress(value, message);
    });
    connect(
        worker, &LoadWorker::finished, this,
        [this, generation](std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors) {
            if (is_current(generation)) emit finished(std::move(extractor), std::move(colors));
        });
    connect(worker, &LoadWorker::error, this, [this, generation](const QString& message) {
        if (is_current(generation)) emit error(message);
    });
    // QThread's own finished, not the worker's signal of the same name. It comes after run() has
    // returned, on success, error or early return alike, so the object is not deleted while its
    // thread still works.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool DocumentLoader::preview_pending() const {
    // The flag is part of the test so that a preview given up by abandon(), though its thread may
    // still run, does not block the preview of the next load.
    return preview_worker_ && preview_worker_->isRunning() && preview_wanted_ && preview_wanted_->load();
}

bool DocumentLoader::start_preview(const QString& pdf_path, int dpi) {
    // A preview of this same load still running is not started twice; one of a load that was given
    // up is left to finish on its own, with its result ignored and its file unwritten.
    if (preview_pending()) return false;
    // Each preview gets a flag of its own. Setting the old one back to true would revive an
    // abandoned worker that still shares it.
    preview_wanted_ = std::make_shared<std::atomic<bool>>(true);
    auto* worker = new BasePreviewRenderWorker(pdf_path, dpi, preview_wanted_);
    preview_worker_ = worker;
    const int generation = generation_;
    connect(worker, &BasePreviewRenderWorker::finished, this, [this, generation](const QString& out) {
        if (is_current(generation)) emit preview_rendered(out);
    });
    connect(worker, &BasePreviewRenderWorker::error, this, [this, generation](const QString& message) {
        if (is_current(generation)) emit preview_failed(message);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return true;
}

void DocumentLoader::abandon() {
    // Raised before the workers are told to stop, since they may deliver until they notice; this
    // also disarms the functions passed to later().
    ++generation_;
    running_ = false;
    if (preview_wanted_) preview_wanted_->store(false);
    for (QThread* t :
         {static_cast<QThread*>(load_worker_.data()), static_cast<QThread*>(preview_worker_.data())})
        if (t) t->requestInterruption();
}

void DocumentLoader::stop_workers() {
    // Interrupted workers stop at their next step; what they deliver goes nowhere.
    for (QThread* t :
         {static_cast<QThread*>(load_worker_.data()), static_cast<QThread*>(preview_worker_.data())}) {
        if (!t) continue;
        t->requestInterruption();
        // Blocks the calling thread until the worker's run() returns, which can take as long as
        // the step it is in.
        t->wait();
    }
}

void DocumentLoader::later(int ms, std::function<void()> fn) {
    const int generation = generation_;
    ++timers_pending_;
    QTimer::singleShot(ms, this, [this, generation, fn = std::move(fn)] {
        // Counted down before the generation check, so timers of an abandoned load leave the count
        // as well.
        --timers_pending_;
        if (is_current(generation)) fn();
    });
}

QPointer<QThread> DocumentLoader::load_worker() const { return load_worker_.data(); }
QPointer<QThread> DocumentLoader::preview_worker() const { return preview_worker_.data(); }

}  // namespace brelvik
