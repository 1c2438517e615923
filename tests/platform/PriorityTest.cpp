/*
 * Checks ProcessPriority, a singleton that moves the whole process between the Normal, High and
 * Idle classes through nice values and the SCHED_IDLE policy, and that can lower one work thread
 * on its own. Fixture tests run only when started at nice 0 under SCHED_OTHER; SetUp saves the
 * start priority and TearDown restores it, so each test leaves the shared instance as it found it.
 * OtherThread supplies an extra live thread whose schedule can be read by thread id. Tests about
 * missing privileges run their body in a child through RunUnprivileged with RLIMIT_NICE cut down,
 * and they report a failure as a non-empty string.
 */
#include "platform/Priority.h"
#include "Unprivileged.h"
#include "support/ThreadSchedule.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tw {
namespace {

// On Linux, getpriority with PRIO_PROCESS and a thread id reads the nice value of that one thread,
// which is how per-thread changes are seen.
int niceOf(pid_t tid) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }
// Masks out SCHED_RESET_ON_FORK so that a policy carrying that flag still compares equal to
// SCHED_OTHER or SCHED_IDLE.
int policyOfMainThread() { return ::sched_getscheduler(::getpid()) & ~SCHED_RESET_ON_FORK; }

// A second thread of the process that waits until the test ends, so that
// its nice value can be looked at.
class OtherThread {
public:
    // The thread records its id, wakes the constructor, then sleeps until done_ is set; the
    // constructor returns only once tid_ is non-zero, so tid() and nice() are valid right after
    // construction.
    OtherThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              tid_ = ::gettid();
              changed_.notify_all();
              changed_.wait(lock, [this] { return done_; });
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return tid_ != 0; });
    }
    ~OtherThread()
    {
        {
            // done_ is set under the lock so the sleeping thread cannot miss the change between
            // checking its predicate and waiting.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    int nice() const { return niceOf(tid_); }
    pid_t tid() const { return tid_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    pid_t tid_ = 0;
    bool done_ = false;
    // Declared after the mutex, condition variable and flags, so all of them are initialized
    // before the thread body starts using them.
    std::thread thread_;
};

class PriorityTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected values below assume a start at nice 0 under SCHED_OTHER.
        if (niceOf(::getpid()) != 0 || policyOfMainThread() != SCHED_OTHER)
            GTEST_SKIP() << "the tests were started with a changed priority";
        // Saved before the test body, so TearDown's RestorePriority returns to this state even
        // when an assertion ends the test early.
        priority.SaveStartPriority();
    }
    void TearDown() override { priority.RestorePriority(); }

    ProcessPriority& priority = ProcessPriority::instance();
};

TEST_F(PriorityTest, StartsNormal) { EXPECT_EQ(priority.current(), PriorityClass::Normal); }

TEST_F(PriorityTest, RaisesLowersAndRestoresWhenPermitted)
{
    // High needs the nice value lowered to kHighNice, so the test needs permission to go that far.
    if (!ProcessPriority::mayLowerNiceTo(ProcessPriority::kHighNice))
        GTEST_SKIP() << "this process may not raise its priority (no CAP_SYS_NICE, RLIMIT_NICE too small)";
    OtherThread other;

    priority.RaisePriority();
    EXPECT_EQ(priority.current(), PriorityClass::High);
    EXPECT_EQ(niceOf(::getpid()), ProcessPriority::kHighNice);
    EXPECT_EQ(policyOfMainThread(), SCHED_OTHER);
    // The thread existed before the raise and is still moved, so the change reaches every thread
    // and not only the caller.
    EXPECT_EQ(other.nice(), ProcessPriority::kHighNice) << "the priority covers every thread";

    priority.LowerPriority();
    EXPECT_EQ(priority.current(), PriorityClass::Idle);
    EXPECT_EQ(niceOf(::getpid()), ProcessPriority::kIdleNice);
    EXPECT_EQ(policyOfMainThread(), SCHED_IDLE);
    EXPECT_EQ(other.nice(), ProcessPriority::kIdleNice);

    priority.RaisePriority();
    // Going from Idle to High also puts the main thread back under SCHED_OTHER.
    EXPECT_EQ(priority.current(), PriorityClass::High) << "raising also leaves the idle policy";
    EXPECT_EQ(policyOfMainThread(), SCHED_OTHER);

    priority.LowerPriority();
    priority.RestorePriority();
    EXPECT_EQ(priority.current(), PriorityClass::Normal);
    EXPECT_EQ(niceOf(::getpid()), 0);
    EXPECT_EQ(policyOfMainThread(), SCHED_OTHER);
    EXPECT_EQ(other.nice(), 0);
}

// The scan's thread goes down alone: the main thread, and every other,
// keeps its priority, also through the process-wide changes meanwhile.
TEST_F(PriorityTest, AWorkThreadIsLoweredAlone)
{
    // Restoring a lowered thread means bringing its nice value back down to 0, which needs this
    // permission.
    if (!ProcessPriority::mayLowerNiceTo(0))
        GTEST_SKIP() << "this process could not restore a lowered thread";
    OtherThread work;
    OtherThread bystander;
    priority.LowerWorkThread(work.tid());
    test::ThreadSchedule lowered = test::ScheduleOf(work.tid());
    EXPECT_EQ(lowered.nice, ProcessPriority::kIdleNice);
    EXPECT_EQ(lowered.policy, SCHED_IDLE);
    for (pid_t tid : {::getpid(), bystander.tid()}) {
        SCOPED_TRACE(tid == ::getpid() ? "main thread" : "another thread");
        EXPECT_EQ(test::ScheduleOf(tid).nice, 0);
        EXPECT_EQ(test::ScheduleOf(tid).policy, SCHED_OTHER);
    }
    // Lowering the work thread leaves the process class at Normal while workThreadIdle reports the
    // lowered thread.
    EXPECT_EQ(priority.current(), PriorityClass::Normal);
    EXPECT_TRUE(priority.workThreadIdle());

    priority.RestorePriority();
    // Restoring the process leaves the work thread's idle schedule alone.
    EXPECT_EQ(test::ScheduleOf(work.tid()).policy, SCHED_IDLE) << "restoring the process leaves the work low";
    if (ProcessPriority::mayLowerNiceTo(ProcessPriority::kHighNice)) {
        priority.RaisePriority();
        // A process-wide raise skips the lowered work thread but moves the bystander to kHighNice.
        EXPECT_EQ(test::ScheduleOf(work.tid()).nice, ProcessPriority::kIdleNice);
        EXPECT_EQ(test::ScheduleOf(bystander.tid()).nice, ProcessPriority::kHighNice);
        priority.RestoreWorkThread();
        // RestoreWorkThread brings the work thread to the process's current level, here kHighNice,
        // not to a fixed nice 0.
        EXPECT_EQ(test::ScheduleOf(work.tid()).nice, ProcessPriority::kHighNice) << "back to where the process is";
        EXPECT_EQ(test::ScheduleOf(work.tid()).policy, SCHED_OTHER);
        priority.RestorePriority();
    } else {
        priority.RestoreWorkThread();
    }
    // Both branches end with the process restored, so the work thread is back at nice 0 under
    // SCHED_OTHER.
    EXPECT_EQ(test::ScheduleOf(work.tid()).nice, 0);
    EXPECT_EQ(test::ScheduleOf(work.tid()).policy, SCHED_OTHER);
    EXPECT_FALSE(priority.workThreadIdle());
}

TEST_F(PriorityTest, RestoringAlsoReachesThreadsStartedWhileRaised)
{
    if (!ProcessPriority::mayLowerNiceTo(ProcessPriority::kHighNice))
        GTEST_SKIP() << "this process may not raise its priority";
    priority.RaisePriority();
    // A thread created while the process is raised inherits kHighNice, and RestorePriority must
    // still bring it back to 0.
    OtherThread startedWhileRaised;
    EXPECT_EQ(startedWhileRaised.nice(), ProcessPriority::kHighNice);
    priority.RestorePriority();
    EXPECT_EQ(startedWhileRaised.nice(), 0);
}

// The child starts at nice 0 under SCHED_OTHER, holds no capability and an
// RLIMIT_NICE of 0, as an ordinary user's process does.
std::string checkUnprivilegedChild(const std::function<std::string(ProcessPriority&)>& body)
{
    // RLIMIT_NICE of n lets a process lower its nice value only to 20 - n, so a soft and hard
    // limit of 0 allows no lowering at all, and the child cannot raise the hard limit again.
    rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NICE, &none) != 0)
        return "cannot set RLIMIT_NICE to 0";
    // A capability such as CAP_SYS_NICE can still permit lowering; the child then reports SKIP
    // instead of testing.
    if (ProcessPriority::mayLowerNiceTo(0))
        return "SKIP: the child may still lower its nice value";
    ProcessPriority& priority = ProcessPriority::instance();
    priority.SaveStartPriority();
    return body(priority);
}

TEST_F(PriorityTest, AnUnprivilegedProcessDoesNotLowerWhatItCouldNotRestore)
{
    EXPECT_CHILD_OK(test::RunUnprivileged([] {
        return checkUnprivilegedChild([](ProcessPriority& priority) -> std::string {
            // LowerPriority must refuse, because the process could not later return from the idle
            // nice value to 0.
            priority.LowerPriority();
            if (priority.current() != PriorityClass::Normal)
                return "LowerPriority lowered a priority it could not restore";
            if (niceOf(::getpid()) != 0 || policyOfMainThread() != SCHED_OTHER)
                return "LowerPriority changed the nice value or the policy";
            // A refused raise must leave both the reported class and the nice value unchanged.
            priority.RaisePriority();
            if (priority.current() != PriorityClass::Normal || niceOf(::getpid()) != 0)
                return "a refused RaisePriority changed the priority";
            priority.RestorePriority();
            if (priority.current() != PriorityClass::Normal)
                return "RestorePriority left the normal class";
            return "";
        });
    }));
}

TEST_F(PriorityTest, ARefusedRestoreIsSilentAndTheActualClassIsReported)
{
    if (!ProcessPriority::mayLowerNiceTo(0))
        GTEST_SKIP() << "this process may not restore a lowered priority";
    // Lowered while privileged, then the privilege is lost: the way back is
    // refused and the class in force stays idle.
    priority.LowerPriority();
    ASSERT_EQ(priority.current(), PriorityClass::Idle);
    // The child inherits the lowered schedule and loses the right to lower its nice value, so the
    // restore and the raise are both refused and current() must still report Idle.
    EXPECT_CHILD_OK(test::RunUnprivileged([] {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_NICE, &none);
        ProcessPriority& priority = ProcessPriority::instance();
        priority.RestorePriority();
        priority.RaisePriority();
        return priority.current() == PriorityClass::Idle ? "" : "the refused change was reported as done";
    }));
    // Back in the privileged parent, the restore succeeds.
    priority.RestorePriority();
    EXPECT_EQ(priority.current(), PriorityClass::Normal);
}

// Without the privilege to come back, the work thread's I/O priority alone
// goes down, and comes back.
TEST_F(PriorityTest, AnUnprivilegedProcessLowersOnlyTheWorkThreadsIo)
{
    EXPECT_CHILD_OK(test::RunUnprivileged([] {
        return checkUnprivilegedChild([](ProcessPriority& priority) -> std::string {
            OtherThread work;
            // Shifting right by 13 keeps the class bits of the value ioprio_get returns; the test
            // treats class 3 as the lowered I/O class.
            auto ioClassOf = [](pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, 1, tid)) >> 13; };
            priority.LowerWorkThread(work.tid());
            // Without a way back, the work thread's nice value and policy must stay as they were.
            if (test::ScheduleOf(work.tid()).nice != 0 || test::ScheduleOf(work.tid()).policy != SCHED_OTHER)
                return "the work thread's CPU priority went down without a way back";
            if (ioClassOf(work.tid()) != 3)
                return "the work thread's I/O priority did not go down";
            // Only the work thread's I/O class may change; the main thread keeps its own.
            if (ioClassOf(::getpid()) == 3)
                return "the main thread's I/O priority went down";
            priority.RestoreWorkThread();
            if (ioClassOf(work.tid()) == 3)
                return "the work thread's I/O priority did not come back";
            return "";
        });
    }));
}

TEST_F(PriorityTest, WithinRlimitNiceAnUnprivilegedProcessLowersAndRestores)
{
    // Nice values down to 0 allowed; -5 is not.
    auto allowNiceZero = []() -> std::string {
        // A limit of 20 allows nice values down to 20 - 20 = 0, so coming back from idle to 0 is
        // allowed but the High level of a negative nice is not.
        rlimit limit{20, 20};
        return ::setrlimit(RLIMIT_NICE, &limit) == 0 ? "" : "SKIP: RLIMIT_NICE cannot be raised to 20 here";
    };
    EXPECT_CHILD_OK(test::RunUnprivileged([]() -> std::string {
        ProcessPriority& priority = ProcessPriority::instance();
        priority.SaveStartPriority();
        priority.LowerPriority();
        if (priority.current() != PriorityClass::Idle)
            return "LowerPriority refused although restoring is allowed";
        // With High out of reach, RaisePriority is expected to stop at nice 0 under SCHED_OTHER.
        priority.RaisePriority();
        if (niceOf(::getpid()) != 0 || policyOfMainThread() != SCHED_OTHER)
            return "RaisePriority did not go as high as the limit allows";
        priority.LowerPriority();
        priority.RestorePriority();
        if (priority.current() != PriorityClass::Normal || policyOfMainThread() != SCHED_OTHER)
            return "RestorePriority did not come back from idle";
        return "";
    }, allowNiceZero));
}

}  // namespace
}  // namespace tw
