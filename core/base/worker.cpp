#include "core/base/worker.h"

#include "core/base/console.h"

#include <exception>

namespace brelvik {

BKWorker::~BKWorker() {
    // Whoever drops the worker waits for its run; the target may hold references into the owner.
    wait();
}

void BKWorker::_emit_progress(const QString& message, int percent) { emit progress(message, percent); }

void BKWorker::run() {
    const ProgressCallback progress_cb(
        [this](const QString& message, int percent) { _emit_progress(message, percent); });
    QString failure;
    try {
        result_ = target_(progress_cb);
        emit finished(result_);
        return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    console_tagged("BKWorker", "the background task failed: " + failure.toStdString());
    emit error(failure);
}

}  // namespace brelvik
