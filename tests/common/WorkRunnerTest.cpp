// The worker beside the window: one job at a time, progress and the end
// told on the window's thread, a stop taken at the job's next stop point.
#include "common/WorkRunner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {
namespace {

TEST(WorkRunnerTest, RunsOneJobBesideTheWindowAndTellsItsEnd)
{
    WorkRunner runner;
    QSignalSpy running(&runner, &WorkRunner::runningChanged);
    QThread* jobThread = nullptr;
    std::string failureSeen = "none";
    QThread* doneThread = nullptr;
    ASSERT_TRUE(runner.start(
        WorkKind::Scan, [&](WorkControl&) { jobThread = QThread::currentThread(); },
        [&](const std::string& failure) {
            failureSeen = failure;
            doneThread = QThread::currentThread();
        }));
    EXPECT_TRUE(runner.running());
    EXPECT_EQ(runner.kind(), WorkKind::Scan);
    EXPECT_FALSE(runner.start(WorkKind::QueueCheck, [](WorkControl&) {})) << "one job at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.running(); }));
    EXPECT_NE(jobThread, QThread::currentThread()) << "the job ran on the worker";
    EXPECT_EQ(doneThread, QThread::currentThread()) << "its end is told on the window's thread";
    EXPECT_EQ(failureSeen, "");
    ASSERT_EQ(running.count(), 2);
    EXPECT_TRUE(running.at(0).at(0).toBool());
    EXPECT_FALSE(running.at(1).at(0).toBool());
}

TEST(WorkRunnerTest, AFailureComesBackAsText)
{
    WorkRunner runner;
    std::string failureSeen;
    runner.start(
        WorkKind::Restore, [](WorkControl&) { throw std::runtime_error("the archive is gone"); },
        [&](const std::string& failure) { failureSeen = failure; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.running(); }));
    EXPECT_EQ(failureSeen, "the archive is gone");
    EXPECT_TRUE(runner.start(WorkKind::Restore, [](WorkControl&) {})) << "free again after a failure";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner.running(); }));
}

// Progress reports coalesce: the window sees the newest, never more than
// it can show, and always the last one before the end.
TEST(WorkRunnerTest, ProgressCoalescesAndTheLastReportArrives)
{
    WorkRunner runner;
    std::vector<long long> seen;
    QObject::connect(&runner, &WorkRunner::progress, &runner,
                     [&](WorkKind, const WorkProgress& progress) { seen.push_back(progress.done); });
    runner.start(WorkKind::Scan, [](WorkControl& control) {
        for (long long i = 1; i <= 200000; ++i)
            control.report({i, -1, {}});
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.running(); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 200000);
    EXPECT_LT(seen.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(WorkRunnerTest, StopIsSeenAtTheNextStopPointAndDoneStillRuns)
{
    WorkRunner runner;
    std::atomic<bool> started = false;
    long long steps = 0;
    bool doneRan = false;
    runner.start(
        WorkKind::MarkBatch,
        [&](WorkControl& control) {
            started = true;
            while (!control.stopRequested()) {
                ++steps;
                QThread::msleep(1);
            }
        },
        [&](const std::string&) { doneRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }));
    runner.requestStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.running(); }));
    EXPECT_TRUE(doneRan);
    EXPECT_GT(steps, 0);
}

// For ending the program: the job stops, the call returns only after it,
// and nothing of the job is shown any more.
TEST(WorkRunnerTest, StopAndWaitBlocksUntilTheJobEndedAndDropsItsEnd)
{
    WorkRunner runner;
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    bool doneRan = false;
    runner.start(
        WorkKind::Scan,
        [&](WorkControl& control) {
            started = true;
            while (!control.stopRequested())
                QThread::msleep(1);
            QThread::msleep(50);
            ended = true;
        },
        [&](const std::string&) { doneRan = true; });
    while (!started)
        QThread::msleep(1);
    runner.stopAndWait();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(runner.running());
    QTest::qWait(20);
    EXPECT_FALSE(doneRan);
}

// Short writes (one mark) run on the worker in the order asked for, after
// the job handed over before them, without making the window busy; ending
// the program waits for the ones not yet written.
TEST(WorkRunnerTest, ShortWritesRunInOrderAndEndingWaitsForThem)
{
    WorkRunner runner;
    QSignalSpy running(&runner, &WorkRunner::runningChanged);
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    std::vector<std::string> shown;
    runner.startShort(
        WorkKind::SingleMark, [&](WorkControl&) { note("first"); },
        [&](const std::string& failure) { shown.push_back("first" + failure); });
    ASSERT_TRUE(runner.start(WorkKind::MarkBatch, [&](WorkControl&) {
        QThread::msleep(30);
        note("job");
    }));
    runner.startShort(
        WorkKind::SingleMark, [&](WorkControl&) { throw std::runtime_error(" failed"); },
        [&](const std::string& failure) { shown.push_back("second" + failure); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.running() && !runner.shortWorkPending(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "job"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second failed"}));
    EXPECT_EQ(running.count(), 2) << "only the job made the window busy";

    std::atomic<bool> written = false;
    runner.startShort(
        WorkKind::SingleMark,
        [&](WorkControl&) {
            QThread::msleep(50);
            written = true;
        },
        [](const std::string&) {});
    runner.stopAndWait();
    EXPECT_TRUE(written);
    EXPECT_FALSE(runner.shortWorkPending());
}

}  // namespace
}  // namespace tw
