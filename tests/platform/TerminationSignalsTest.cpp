/*
 * Checks that TerminationSignals turns SIGTERM, SIGHUP and SIGINT into a terminationRequested
 * signal that carries the signal number. The signal is emitted later from the event loop rather
 * than inside the handler, and several signals arrive in the order raised. Destroying the object
 * puts back the handlers that were there before. A probe process stopped from outside is expected
 * to exit on its own with the signal's number.
 */
#include "platform/TerminationSignals.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr int kWaitMs = 10000;

// Parameterised by the signal number, so one test body covers each handled signal.
class TerminationSignalTest : public testing::TestWithParam<int> {};

TEST_P(TerminationSignalTest, ArrivesInTheEventLoop)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.active());
    QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
    ASSERT_EQ(::raise(GetParam()), 0);
    // raise returns only after the handler ran, yet nothing may have been emitted: emission is
    // deferred to the event loop, which spy.wait runs.
    EXPECT_EQ(spy.count(), 0) << "nothing happens inside the handler";
    ASSERT_TRUE(spy.wait(kWaitMs));
    EXPECT_EQ(spy.at(0).at(0).toInt(), GetParam());
}

// Each instance is named with the signal's abbreviation from sigabbrev_np.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(TerminationSignalsTest, EverySignalArrivesInOrder)
{
    TerminationSignals termination;
    QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    // Both emissions may come in one wait or in two, so it waits at most twice and stops once both
    // are counted.
    for (int round = 0; round < 2 && spy.count() < 2; ++round)
        spy.wait(kWaitMs);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGHUP);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGTERM);
}

std::atomic<int> earlierHandlerCalls{0};
void earlierHandler(int) { ++earlierHandlerCalls; }

TEST(TerminationSignalsTest, DestroyingPutsBackTheEarlierHandlers)
{
    // A plain counting handler for SIGHUP stands in for whatever the program had before
    // TerminationSignals was created.
    struct sigaction mine {}, saved {};
    mine.sa_handler = earlierHandler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &mine, &saved), 0);
    {
        TerminationSignals termination;
        struct sigaction during {};
        ::sigaction(SIGHUP, nullptr, &during);
        // While the object lives, SIGHUP must be handled by something other than the earlier
        // handler.
        EXPECT_NE(during.sa_handler, earlierHandler);
    }
    ::raise(SIGHUP);
    // After destruction the earlier handler must be back and receive the raised SIGHUP exactly
    // once.
    EXPECT_EQ(earlierHandlerCalls, 1);
    ::sigaction(SIGHUP, &saved, nullptr);
}

TEST(TerminationSignalsTest, AKillFromOutsideReachesTheProgram)
{
    QProcess probe;
    probe.start(QString::fromStdString((test::BinDir() / "tracewood-platform-probe").string()), {"signals"});
    ASSERT_TRUE(probe.waitForReadyRead(kWaitMs)) << probe.errorString().toStdString();
    // "ready" is printed after the probe's handlers are installed, so the SIGTERM below cannot
    // arrive too early.
    ASSERT_EQ(probe.readLine().trimmed(), "ready");
    probe.terminate();  // SIGTERM
    ASSERT_TRUE(probe.waitForFinished(kWaitMs));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << "the program ended on its own, not by the signal";
    // The probe's exit code is the number passed with terminationRequested, so it must equal
    // SIGTERM.
    EXPECT_EQ(probe.exitCode(), SIGTERM);
}

}  // namespace
}  // namespace tw
