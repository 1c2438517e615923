#pragma once
// Holding the worker at a chosen point of its work, so that a test acts on
// the window while the work is known to be half done.
#include "common/WorkRunner.h"

#include <QObject>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tw::test {

class WorkHold {
public:
    using Where = std::function<bool(WorkKind kind, const WorkProgress& progress)>;

    // Holds the work at the first report for which `where` answers true.
    WorkHold(WorkRunner& runner, Where where) : runner_(runner), where_(std::move(where))
    {
        runner_.onWorkerReport = [this](WorkKind kind, const WorkProgress& progress) { maybeHold(kind, progress); };
    }
    ~WorkHold()
    {
        release();
        runner_.onWorkerReport = nullptr;
    }

    // Lets the window run until the work is held there.
    bool waitUntilHeld(int timeoutMs = 60000)
    {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard lock(mutex_);
                return held_;
            },
            timeoutMs);
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    void maybeHold(WorkKind kind, const WorkProgress& progress)
    {
        std::unique_lock lock(mutex_);
        if (held_ || !where_(kind, progress))
            return;
        held_ = true;
        changed_.wait(lock, [this] { return released_; });
    }

    WorkRunner& runner_;
    Where where_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// Waits until the long work that commands started has ended and the window
// has shown its result.
inline bool WaitForWork(const QObject& window, int timeoutMs = 120000)
{
    auto* runner = window.findChild<WorkRunner*>();
    return !runner ||
           QTest::qWaitFor([runner] { return !runner->running() && !runner->shortWorkPending(); }, timeoutMs);
}

}  // namespace tw::test
