#pragma once
// Work the interface asks for again and again (a thumbnail per chosen file, a model preview per
// toggled group), run off the interface thread: one job at a time; a job asked for while one runs
// waits, replacing any job that waited before it; and a job's result reaches the interface only
// while no newer job was asked for. The destructor waits for the running job.
#include <QObject>

#include <functional>
#include <optional>

class QThread;

namespace brelvik {

class LatestJobRunner : public QObject {
    Q_OBJECT
public:
    // Runs on the worker thread and returns what to do with its result on the interface thread.
    // It catches its own failures and hands them on in what it returns.
    using Job = std::function<std::function<void()>()>;

    explicit LatestJobRunner(QObject* parent = nullptr);
    ~LatestJobRunner() override;

    void run(Job job);
    // No job runs or waits, and every result has been handed on.
    bool idle() const { return !thread_ && !pending_; }

private:
    void start_next();

    QThread* thread_ = nullptr;
    std::optional<Job> pending_;
    quint64 asked_ = 0;    // jobs asked for so far
    quint64 running_ = 0;  // which of them runs now
};

}  // namespace brelvik
