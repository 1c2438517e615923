#include "platform/Priority.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace tw {
namespace {

pid_t mainThread() { return ::getpid(); }

int niceOf(pid_t tid)
{
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? nice : 0;
}

int policyOf(pid_t tid)
{
    int policy = ::sched_getscheduler(tid);
    return policy < 0 ? SCHED_OTHER : policy & ~SCHED_RESET_ON_FORK;
}

bool isRealtime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

// Applies `change` to every thread of the process but `except` (a lowered
// work thread). A thread that ends meanwhile, or a refused change, is
// skipped.
template <typename Change>
void forAllThreads(pid_t except, Change change)
{
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) {
        change(mainThread());
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (tid > 0 && *end == '\0' && tid != except)
            change(static_cast<pid_t>(tid));
    }
    ::closedir(dir);
}

void setNice(pid_t tid, int nice) { ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice); }

void setNiceOfAllThreads(pid_t except, int nice)
{
    forAllThreads(except, [nice](pid_t tid) { setNice(tid, nice); });
}

// The I/O scheduling class and level, as ioprio_get and ioprio_set take
// them (no glibc wrapper exists).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

int ioPriorityOf(pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid)); }

void setIoPriority(pid_t tid, int ioPriority) { ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, ioPriority); }

void setIoPriorityOfAllThreads(pid_t except, int ioPriority)
{
    forAllThreads(except, [ioPriority](pid_t tid) { setIoPriority(tid, ioPriority); });
}

void setPolicy(pid_t tid, int policy, int schedPriority)
{
    sched_param param{};
    param.sched_priority = schedPriority;
    ::sched_setscheduler(tid, policy, &param);
}

void setMainThreadPolicy(int policy, int schedPriority) { setPolicy(mainThread(), policy, schedPriority); }

// The kernel checks CAP_SYS_NICE against the initial user namespace; inside
// another namespace (a rootless container) the capability grants nothing.
bool inInitialUserNamespace()
{
    std::ifstream in("/proc/self/uid_map");
    long inside = -1, outside = -1, count = -1;
    if (!(in >> inside >> outside >> count))
        return true;  // no user namespaces in this kernel
    return inside == 0 && outside == 0 && count == 4294967295L;
}

bool hasCapSysNice()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    bool effective = data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE);
    return effective && inInitialUserNamespace();
}

// The lowest nice value RLIMIT_NICE lets this process set: 20 - limit.
int lowestNiceByLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return -20;
    return 20 - static_cast<int>(limit.rlim_cur);
}

int lowestPermittedNice() { return hasCapSysNice() ? -20 : lowestNiceByLimit(); }

bool mayUseRealtime(int schedPriority)
{
    if (hasCapSysNice())
        return true;
    rlimit limit{};
    return ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(schedPriority) <= limit.rlim_cur);
}

}  // namespace

ProcessPriority& ProcessPriority::instance()
{
    static ProcessPriority priority;
    return priority;
}

ProcessPriority::ProcessPriority() { SaveStartPriority(); }

void ProcessPriority::SaveStartPriority()
{
    pid_t tid = mainThread();
    savedNice_ = niceOf(tid);
    savedPolicy_ = policyOf(tid);
    sched_param param{};
    savedSchedPriority_ = ::sched_getparam(tid, &param) == 0 ? param.sched_priority : 0;
    savedIoPriority_ = ioPriorityOf(tid);
}

bool ProcessPriority::mayLowerNiceTo(int nice) { return nice >= lowestPermittedNice(); }

void ProcessPriority::RaisePriority()
{
    // The nice value goes first: leaving SCHED_IDLE is allowed only once the
    // nice value is one this process may hold.
    int target = std::max(std::min(kHighNice, savedNice_), lowestPermittedNice());
    if (target <= niceOf(mainThread()))
        setNiceOfAllThreads(loweredThread_, target);
    if (!isRealtime(policyOf(mainThread())))
        setMainThreadPolicy(SCHED_OTHER, 0);
}

void ProcessPriority::RestorePriority()
{
    if (savedIoPriority_ >= 0 && ioPriorityOf(mainThread()) != savedIoPriority_)
        setIoPriorityOfAllThreads(loweredThread_, savedIoPriority_);
    setNiceOfAllThreads(loweredThread_, savedNice_);
    setMainThreadPolicy(savedPolicy_, savedSchedPriority_);
}

void ProcessPriority::LowerPriority()
{
    // Without the privilege to come back, only the I/O priority goes down:
    // any process may leave the idle I/O class again.
    if (!mayRestoreCpuPriority()) {
        setIoPriorityOfAllThreads(0, kIoprioClassIdle << kIoprioClassShift);
        return;
    }
    setNiceOfAllThreads(0, kIdleNice);
    setMainThreadPolicy(SCHED_IDLE, 0);
}

void ProcessPriority::LowerWorkThread(pid_t tid)
{
    if (loweredThread_ != 0)
        RestoreWorkThread();
    loweredThread_ = tid;
    if (!mayRestoreCpuPriority()) {
        setIoPriority(tid, kIoprioClassIdle << kIoprioClassShift);
        return;
    }
    setNice(tid, kIdleNice);
    setPolicy(tid, SCHED_IDLE, 0);
}

// Back to where the rest of the process is now: the main thread's nice
// value and I/O priority, under the ordinary policy (the main thread's
// policy is the "thread priority" of that thread alone). The nice value
// goes first, as leaving SCHED_IDLE needs one the thread may hold.
void ProcessPriority::RestoreWorkThread()
{
    pid_t tid = std::exchange(loweredThread_, 0);
    if (tid == 0)
        return;
    int ioPriority = ioPriorityOf(mainThread());
    if (ioPriority >= 0)
        setIoPriority(tid, ioPriority);
    if (!mayRestoreCpuPriority())
        return;
    setNice(tid, niceOf(mainThread()));
    setPolicy(tid, SCHED_OTHER, 0);
}

bool ProcessPriority::mayRestoreCpuPriority() const
{
    return mayLowerNiceTo(savedNice_) && (!isRealtime(savedPolicy_) || mayUseRealtime(savedSchedPriority_));
}

bool ProcessPriority::ioPriorityIdle() const
{
    int ioPriority = ioPriorityOf(mainThread());
    return ioPriority >= 0 && (ioPriority >> kIoprioClassShift) == kIoprioClassIdle;
}

bool ProcessPriority::workThreadIdle() const
{
    return loweredThread_ != 0 && (policyOf(loweredThread_) == SCHED_IDLE || niceOf(loweredThread_) >= kIdleNice);
}

PriorityClass ProcessPriority::current() const
{
    pid_t tid = mainThread();
    int nice = niceOf(tid);
    if (policyOf(tid) == SCHED_IDLE || nice >= kIdleNice)
        return PriorityClass::Idle;
    return nice < 0 ? PriorityClass::High : PriorityClass::Normal;
}

}  // namespace tw
