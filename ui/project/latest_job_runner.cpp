#include "ui/project/latest_job_runner.h"

#include <QThread>

#include <memory>

namespace brelvik {

LatestJobRunner::LatestJobRunner(QObject* parent) : QObject(parent) {}

LatestJobRunner::~LatestJobRunner() {
    pending_.reset();
    if (thread_) {
        // Its finished signal is still queued for this object and is dropped with it.
        thread_->wait();
        delete thread_;
    }
}

void LatestJobRunner::run(Job job) {
    pending_ = std::move(job);
    ++asked_;
    if (!thread_) start_next();
}

void LatestJobRunner::start_next() {
    if (!pending_ || thread_) return;
    Job job = std::move(*pending_);
    pending_.reset();
    running_ = asked_;
    auto outcome = std::make_shared<std::function<void()>>();
    thread_ = QThread::create([job = std::move(job), outcome] {
        try {
            *outcome = job();
        } catch (...) {
            // Jobs report their own failures; one that escapes has nothing to hand on.
        }
    });
    connect(thread_, &QThread::finished, this, [this, outcome] {
        thread_->deleteLater();
        thread_ = nullptr;
        // A newer job supersedes this one's result; it waits in pending_ and starts now.
        if (running_ == asked_ && *outcome) (*outcome)();
        start_next();
    });
    thread_->start();
}

}  // namespace brelvik
