#include "common/WorkRunner.h"

#include "platform/CodePage.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <unistd.h>

namespace tw {
namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// One job from its start to the end of its `done`.
struct WorkRunner::Slot {
    Slot(WorkRunner& runner, WorkKind kind, Job job, Done done)
        : kind(kind), job(std::move(job)), done(std::move(done)), control(runner, kind)
    {
    }
    WorkKind kind;
    Job job;
    Done done;
    WorkControl control;
    std::string failure;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;     // the job function has returned (worker side)
    bool finished = false;  // the window side has wound it up
};

void WorkControl::report(WorkProgress progress)
{
    if (runner_.onWorkerReport)
        runner_.onWorkerReport(kind_, progress);
    runner_.post(progress);
}

WorkRunner::WorkRunner(QObject* parent) : QObject(parent)
{
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("tracewood-work"));
    workerSide_ = new QObject;
    workerSide_->moveToThread(thread_);
    connect(thread_, &QThread::finished, workerSide_, &QObject::deleteLater);
    // The new thread says who it is as it starts: the window does not wait
    // for it to come up.
    connect(
        thread_, &QThread::started, workerSide_,
        [this] {
            threadId_ = ::gettid();
            threadId_.notify_all();
        },
        Qt::DirectConnection);
    thread_->start();
}

long WorkRunner::threadId() const
{
    threadId_.wait(0);
    return threadId_;
}

WorkRunner::~WorkRunner()
{
    stopAndWait();
    thread_->quit();
    thread_->wait();
}

bool WorkRunner::start(WorkKind kind, Job job, Done done)
{
    if (running() || kind == WorkKind::None)
        return false;
    auto slot = std::make_shared<Slot>(*this, kind, std::move(job), std::move(done));
    current_ = slot;
    kind_ = kind;
    {
        std::lock_guard lock(progressMutex_);
        latest_ = {};
        hasProgress_ = false;
        progressPosted_ = false;
        lastPostMs_ = nowMs() - kProgressIntervalMs;
    }
    emit runningChanged(true);
    { std::lock_guard lock(slot->mutex); }
    QMetaObject::invokeMethod(workerSide_, [this, slot] { runOnWorker(slot); }, Qt::QueuedConnection);
    return true;
}

// The slot's lock hands the job's data over between the two threads (the
// event that carries it does not show as a hand-over to a race checker).
void WorkRunner::runOnWorker(std::shared_ptr<Slot> slot)
{
    runJob(*slot);
    QMetaObject::invokeMethod(this, [this, slot] { finish(slot); }, Qt::QueuedConnection);
}

void WorkRunner::runJob(Slot& slot)
{
    { std::lock_guard lock(slot.mutex); }
    try {
        slot.job(slot.control);
    } catch (const std::exception& e) {
        slot.failure = cp(e.what());
    } catch (...) {
        slot.failure = "unknown failure";
    }
    {
        std::lock_guard lock(slot.mutex);
        slot.ended = true;
    }
    slot.endedChanged.notify_all();
}

void WorkRunner::startShort(WorkKind kind, Job job, Done done)
{
    auto slot = std::make_shared<Slot>(*this, kind, std::move(job), std::move(done));
    shortSlots_.push_back(slot);
    { std::lock_guard lock(slot->mutex); }
    QMetaObject::invokeMethod(
        workerSide_,
        [this, slot] {
            runJob(*slot);
            QMetaObject::invokeMethod(this, [this, slot] { finishShort(slot); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// On the window's thread; a short write that stopAndWait() wound up is gone
// from the list and shows nothing.
void WorkRunner::finishShort(const std::shared_ptr<Slot>& slot)
{
    auto found = std::find(shortSlots_.begin(), shortSlots_.end(), slot);
    if (found == shortSlots_.end())
        return;
    shortSlots_.erase(found);
    { std::lock_guard lock(slot->mutex); }
    if (slot->done)
        slot->done(slot->failure);
}

void WorkRunner::waitUntilEnded(Slot& slot)
{
    std::unique_lock lock(slot.mutex);
    slot.endedChanged.wait(lock, [&] { return slot.ended; });
}

// On the window's thread: the last progress, then `done`, then the runner
// is free again.
void WorkRunner::finish(const std::shared_ptr<Slot>& slot)
{
    if (slot->finished || slot != current_)
        return;
    { std::lock_guard lock(slot->mutex); }
    slot->finished = true;
    deliverProgress();
    current_.reset();
    kind_ = WorkKind::None;
    if (slot->done)
        slot->done(slot->failure);
    emit finished(slot->kind);
    if (!running())
        emit runningChanged(false);
}

void WorkRunner::requestStop()
{
    if (current_)
        current_->control.stop_ = true;
}

void WorkRunner::stopAndWait()
{
    std::shared_ptr<Slot> slot = current_;
    if (slot)
        slot->control.stop_ = true;
    // The short writes are not stopped: each is one statement, and the
    // user saw it asked for.
    for (const std::shared_ptr<Slot>& written : std::exchange(shortSlots_, {}))
        waitUntilEnded(*written);
    if (!slot)
        return;
    waitUntilEnded(*slot);
    slot->done = nullptr;
    finish(slot);
}

void WorkRunner::post(const WorkProgress& progress)
{
    std::lock_guard lock(progressMutex_);
    latest_ = progress;
    hasProgress_ = true;
    long long now = nowMs();
    if (progressPosted_ || now - lastPostMs_ < kProgressIntervalMs)
        return;
    progressPosted_ = true;
    lastPostMs_ = now;
    QMetaObject::invokeMethod(this, [this] { deliverProgress(); }, Qt::QueuedConnection);
}

void WorkRunner::deliverProgress()
{
    WorkProgress progress;
    bool any;
    {
        std::lock_guard lock(progressMutex_);
        progressPosted_ = false;
        progress = latest_;
        any = hasProgress_;
    }
    if (any && kind_ != WorkKind::None)
        emit this->progress(kind_, progress);
}

}  // namespace tw
