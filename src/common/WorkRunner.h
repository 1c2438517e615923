#pragma once
// Long work (the scan, the queue check, mark batches, cache deletions, the
// restore, loading the history index) runs here, on one thread beside the
// window, one job at a time. A job is a plain function: it looks at its stop
// request between items and reports progress; it never lets window events
// run. The window learns of the job through signals, and the runner is the
// one place that knows whether something runs.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QThread;

namespace tw {

enum class WorkKind {
    None,
    Scan,
    QueueCheck,
    MarkBatch,
    MarkListLoad,
    CacheDeletion,
    Restore,
    LoadIndex,
    ClearHistory,       // every row deleted
    DeleteFromHistory,  // the selected rows deleted, the pages stay in the cache
    RekeyRow,           // a renamed cache file's row moved to its new address
    SingleMark,         // Ins: one page's mark (a short write)
};

// The newest state of a job, as the window shows it.
struct WorkProgress {
    long long done = 0;    // items done so far
    long long value = -1;  // a job's own figure (the scan: the live row count)
    std::string text;      // code page; empty: nothing to show
};

// What a job may look at and tell while it runs; given to it by the runner.
class WorkControl {
public:
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    // Any thread; reports coalesce, so a job may report after every item.
    void report(WorkProgress progress);

private:
    friend class WorkRunner;
    WorkControl(class WorkRunner& runner, WorkKind kind) : runner_(runner), kind_(kind) {}

    WorkRunner& runner_;
    WorkKind kind_;
    std::atomic<bool> stop_{false};
};

class WorkRunner : public QObject {
    Q_OBJECT

public:
    using Job = std::function<void(WorkControl& control)>;
    // Runs on the runner's thread once the job has ended; `failure` is the
    // text of what escaped the job (code page), empty when nothing did.
    using Done = std::function<void(const std::string& failure)>;

    explicit WorkRunner(QObject* parent = nullptr);
    // Stops the job in hand and waits for it; its `done` is not run.
    ~WorkRunner() override;

    // False (and nothing started) while another job runs.
    bool start(WorkKind kind, Job job, Done done = {});
    bool running() const { return kind_ != WorkKind::None; }
    // A write of a few milliseconds that the window does not wait for (one
    // mark): it runs on the worker after everything handed over before it,
    // in order, and the window is not busy meanwhile, so the next one may
    // follow at once. `done` runs on the window's thread. Ending the
    // program waits for it as for a job.
    void startShort(WorkKind kind, Job job, Done done);
    bool shortWorkPending() const { return !shortSlots_.empty(); }
    // The kernel's id of the thread the work runs on (for its priority);
    // waits for the thread to have started.
    long threadId() const;
    WorkKind kind() const { return kind_; }
    // The job stops at its next stop point; its `done` still runs.
    void requestStop();
    // Stops the job in hand and blocks until it has ended, dropping its
    // `done`: for ending the program, when nothing may be shown any more.
    void stopAndWait();

    // How long reports wait for the one before them to be shown.
    static constexpr int kProgressIntervalMs = 40;

    // Runs on the worker at every report, before reports coalesce: a test
    // holds the work there to act at a known point of it. Set while no
    // work runs.
    std::function<void(WorkKind kind, const WorkProgress& progress)> onWorkerReport;

signals:
    void runningChanged(bool running);
    void progress(tw::WorkKind kind, const tw::WorkProgress& progress);
    void finished(tw::WorkKind kind);

private:
    struct Slot;
    void runOnWorker(std::shared_ptr<Slot> slot);
    static void runJob(Slot& slot);
    void finish(const std::shared_ptr<Slot>& slot);
    void finishShort(const std::shared_ptr<Slot>& slot);
    static void waitUntilEnded(Slot& slot);
    void deliverProgress();
    friend class WorkControl;
    void post(const WorkProgress& progress);

    QThread* thread_ = nullptr;
    QObject* workerSide_ = nullptr;
    std::atomic<long> threadId_{0};
    WorkKind kind_ = WorkKind::None;
    std::shared_ptr<Slot> current_;
    std::vector<std::shared_ptr<Slot>> shortSlots_;  // in the order handed over

    std::mutex progressMutex_;
    WorkProgress latest_;
    bool hasProgress_ = false;
    bool progressPosted_ = false;
    long long lastPostMs_ = -kProgressIntervalMs;
};

}  // namespace tw
