/*
 * Gives jobs to the runner and follows their results: a job runs on a worker thread and returns a
 * function, which the runner calls on the interface thread. The tests check which results still
 * arrive after newer jobs or after the runner's end.
 */
#include "ui/project/latest_job_runner.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace brelvik;

TEST(LatestJobRunner, OnlyTheNewestResultArrivesAndWaitingJobsAreReplaced) {
    LatestJobRunner runner;
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    std::vector<int> delivered;
    auto job = [&](int n, bool block) {
        return [&, n, block]() -> std::function<void()> {
            while (block && !release) QThread::msleep(1);
            ++ran;
            EXPECT_NE(QThread::currentThread(), qApp->thread()) << "off the interface thread";
            return [&, n] {
                EXPECT_EQ(QThread::currentThread(), qApp->thread());
                delivered.push_back(n);
            };
        };
    };
    // Job 1 blocks until release is set, so jobs 2 and 3 surely come in while the runner is busy.
    // Otherwise job 2 might start before it is replaced.
    runner.run(job(1, true));
    runner.run(job(2, false));  // waits, then is replaced
    runner.run(job(3, false));
    EXPECT_FALSE(runner.idle());
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.idle(); }, 10000));
    EXPECT_EQ(ran, 2) << "job 2 never ran";
    EXPECT_EQ(delivered, std::vector<int>{3}) << "job 1's result was superseded";

    runner.run(job(4, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.idle(); }, 10000));
    EXPECT_EQ(delivered, (std::vector<int>{3, 4}));
}

TEST(LatestJobRunner, DestructionWaitsForTheRunningJobAndDropsItsResult) {
    std::atomic<bool> finished{false};
    bool delivered = false;
    {
        LatestJobRunner runner;
        runner.run([&]() -> std::function<void()> {
            QThread::msleep(50);
            finished = true;
            return [&] { delivered = true; };
        });
    }
    EXPECT_TRUE(finished);
    // Turns the event loop so that a result still queued would show up.
    QTest::qWait(20);
    EXPECT_FALSE(delivered);
}
