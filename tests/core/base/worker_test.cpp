/*
 * Runs callables on a BKWorker thread and checks what comes back to the thread that built it:
 * progress messages, a result or an error text. Both tests connect lambdas through a receiver
 * object living on the test thread, start the worker, and then pump the event loop. The signals
 * are queued across threads, so without that pumping the lambdas would not run and the
 * expectations would see empty values.
 */
#include "core/base/worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace brelvik;

namespace {

// Gives up quietly after ten seconds, so a condition that stays false shows up in the expectations
// that follow.
void wait_for(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(BKWorker, RunsTheTargetOffTheCallerThreadWithItsArgumentsAndReportsInOrder) {
    QThread* caller = QThread::currentThread();
    QThread* ran_on = nullptr;
    BKWorker worker(
        [&](const QString& name, int count, const ProgressCallback& progress_cb) {
            ran_on = QThread::currentThread();
            for (int i = 0; i < count; ++i) progress_cb(name + QString::number(i), i * 10);
            progress_cb(QStringLiteral("no percentage"));
            return name + "-done";
        },
        QStringLiteral("job"), 3);
    std::vector<std::pair<QString, int>> seen;
    std::vector<QThread*> delivered_on;
    QVariant result;
    bool thread_ended = false;
    QObject receiver;
    QObject::connect(&worker, &BKWorker::progress, &receiver, [&](const QString& m, int p) {
        seen.emplace_back(m, p);
        delivered_on.push_back(QThread::currentThread());
    });
    // The worker's own end signal carries the result; the thread's plain one still fires beside it.
    QObject::connect(&worker, &BKWorker::finished, &receiver, [&](const QVariant& r) { result = r; });
    // Named through QThread because BKWorker::finished is another signal, one that carries a
    // QVariant.
    QObject::connect(&worker, &QThread::finished, &receiver, [&] { thread_ended = true; });
    worker.start();
    wait_for([&] { return thread_ended && result.isValid(); });

    EXPECT_NE(ran_on, caller);
    EXPECT_EQ(result.toString(), "job-done");
    EXPECT_EQ(worker.result().toString(), "job-done");
    const std::vector<std::pair<QString, int>> expected = {
        {"job0", 0}, {"job1", 10}, {"job2", 20}, {"no percentage", -1}};
    EXPECT_EQ(seen, expected);
    for (QThread* t : delivered_on) EXPECT_EQ(t, caller);  // queued onto the receiver's thread
}

TEST(BKWorker, AFailureArrivesAsItsMessageAndNoResult) {
    // The int return type has to be spelled out, as a lambda that just throws would be deduced as
    // void.
    BKWorker worker([](const ProgressCallback&) -> int { throw std::runtime_error("disk full"); });
    QStringList errors;
    int results = 0;
    QObject receiver;
    QObject::connect(&worker, &BKWorker::error, &receiver, [&](const QString& m) { errors << m; });
    QObject::connect(&worker, &BKWorker::finished, &receiver, [&](const QVariant&) { ++results; });
    worker.start();
    // The thread can be finished before its queued error has been delivered, hence both
    // conditions.
    wait_for([&] { return worker.isFinished() && !errors.isEmpty(); });
    // One more pass lets a stray finished signal arrive before results is compared with zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, QStringList{"disk full"});
    EXPECT_EQ(results, 0);
    EXPECT_FALSE(worker.result().isValid());
}
