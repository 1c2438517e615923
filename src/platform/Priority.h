#pragma once
// The program's CPU priority: high while it starts and shuts down, idle while
// it works in the background, and the priority it was started with
// otherwise.
//
// Linux has no priority classes; they map to nice values and the scheduling
// policy:
//   High   nice -5 (never weaker than the start value), main thread SCHED_OTHER
//   Idle   nice 19, main thread SCHED_IDLE
//   Normal anything else, e.g. the start values
//
// The nice value is set on every thread of the process, as a Windows
// priority class covers every thread; this also brings back threads that
// were created while the priority was raised (the database engine starts its
// threads then) and inherited it. The scheduling policy is the "thread
// priority" and is set on the main thread (the thread whose id is the
// process id) only.
//
// Long work beside the window (the scan) lowers its own thread only
// (LowerWorkThread): nice 19 and SCHED_IDLE on that thread, so that it
// yields the CPU to everything else while the window's thread, and the
// threads Qt paints with, keep theirs. The process-wide changes above leave
// a lowered work thread alone until RestoreWorkThread brings it back to
// where the rest of the process is then.
//
// Without CAP_SYS_NICE a process may lower its nice value only down to
// 20 - RLIMIT_NICE, and may leave SCHED_IDLE only within that range.
// Where the start priority could not be restored afterwards (an ordinary
// user without a raised RLIMIT_NICE), LowerPriority lowers only the I/O
// priority (the idle I/O class), which any process may leave again.
// Refused changes are silent; current() always reports what the kernel has
// in force.
#include <sys/types.h>

namespace tw {

enum class PriorityClass { Idle, Normal, High };

class ProcessPriority {
public:
    static ProcessPriority& instance();

    // Remembers the main thread's nice value and scheduling policy as found
    // now; RestorePriority returns to them. Called once at start-up.
    void SaveStartPriority();
    void RaisePriority();
    void RestorePriority();
    void LowerPriority();

    // The class in force for the main thread, read back from the kernel.
    PriorityClass current() const;

    // Lowers the thread `tid` of this process alone (where the process could
    // not come back, only its I/O priority), and brings it back to the
    // process's current priority. One thread at a time.
    void LowerWorkThread(pid_t tid);
    void RestoreWorkThread();
    // The thread lowered by LowerWorkThread, 0 for none.
    pid_t loweredWorkThread() const { return loweredThread_; }
    // Whether that thread runs at the idle CPU priority now.
    bool workThreadIdle() const;

    // Whether LowerPriority may lower the CPU priority (it could be restored).
    bool mayRestoreCpuPriority() const;
    // Whether the main thread is in the idle I/O class.
    bool ioPriorityIdle() const;

    // Whether this process may set its nice value as low as `nice`
    // (CAP_SYS_NICE, or within RLIMIT_NICE).
    static bool mayLowerNiceTo(int nice);

    static constexpr int kHighNice = -5;
    static constexpr int kIdleNice = 19;

private:
    ProcessPriority();

    int savedNice_ = 0;
    int savedPolicy_ = 0;
    int savedSchedPriority_ = 0;
    int savedIoPriority_ = -1;
    pid_t loweredThread_ = 0;
};

}  // namespace tw
