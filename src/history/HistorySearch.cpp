/*
 * Runs index searches on detached threads and hands out only the result of the newest generation.
 * start, discard and cancel each move to a fresh generation under the shared State's mutex,
 * setting the previous search's cancel flag and dropping any result not yet taken. A worker stores
 * its rows only if its generation is still the latest, then calls onReady outside the lock. take
 * then moves the rows out once. The State is held by each worker as well as by the object, so a
 * worker that ends after the object has gone still has it.
 */
#include "history/HistorySearch.h"

#include <atomic>
#include <thread>

namespace tw {
namespace {

// Generations are unique in the process, so an answer that arrives late from
// one query's search can never be taken for another's.
std::atomic<uint64_t> lastGeneration{0};

}  // namespace

struct HistorySearch::State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t latest = 0;    // the newest generation started or discarded
    uint64_t finished = 0;  // the newest generation whose worker ended
    // The number of workers not yet ended; cancel and wait block on `changed` until it falls to
    // zero.
    int running = 0;
    std::shared_ptr<std::atomic<bool>> cancelLatest;
    std::optional<std::vector<Row>> result;  // of generation `latest`
};

HistorySearch::HistorySearch() : state_(std::make_shared<State>()) {}

HistorySearch::~HistorySearch() { cancel(); }

uint64_t HistorySearch::start(std::shared_ptr<const HistoryIndex> index, HistoryFilter filter,
                              std::function<void(uint64_t)> onReady)
{
    auto cancelFlag = std::make_shared<std::atomic<bool>>(false);
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        // This must come before `latest` is read, because supersedeAll assigns the new generation
        // that this search takes.
        supersedeAll(*state_);
        state_->cancelLatest = cancelFlag;
        generation = state_->latest;
        ++state_->running;
    }
    // The worker holds what it reads, so nothing it needs can go away.
    std::thread([state = state_, index = std::move(index), filter = std::move(filter), cancelFlag, generation,
                 onReady = std::move(onReady)] {
        std::optional<std::vector<Row>> rows = index->select(filter, cancelFlag.get());
        bool ready = false;
        {
            std::lock_guard lock(state->mutex);
            // Rows without a value, or rows of a generation superseded meanwhile, are dropped and
            // onReady is not called.
            if (rows && generation == state->latest) {
                state->result = std::move(rows);
                ready = true;
            }
        }
        // onReady runs without the mutex held, so it can call take without deadlocking on the
        // non-recursive mutex.
        if (ready && onReady)
            onReady(generation);
        std::lock_guard lock(state->mutex);
        // max is needed because a worker of an older generation can end after a newer one.
        state->finished = std::max(state->finished, generation);
        // The count drops only after onReady has returned, so cancel and the destructor also wait
        // for the callback.
        --state->running;
        state->changed.notify_all();
    }).detach();
    return generation;
}

std::optional<std::vector<HistorySearch::Row>> HistorySearch::take(uint64_t generation)
{
    std::lock_guard lock(state_->mutex);
    if (generation != state_->latest || !state_->result)
        return std::nullopt;
    std::optional<std::vector<Row>> rows = std::move(state_->result);
    // The reset is needed because a moved-from optional still holds a value; without it a second
    // take would answer an empty vector instead of nullopt.
    state_->result.reset();
    return rows;
}

void HistorySearch::supersedeAll(State& state)
{
    if (state.cancelLatest)
        state.cancelLatest->store(true);
    state.cancelLatest.reset();
    state.result.reset();
    // lastGeneration is shared by the whole process, so no two HistorySearch objects ever hand out
    // the same generation. The first one is 1.
    state.latest = ++lastGeneration;
}

uint64_t HistorySearch::discard()
{
    std::lock_guard lock(state_->mutex);
    supersedeAll(*state_);
    return state_->latest;
}

void HistorySearch::cancel()
{
    std::unique_lock lock(state_->mutex);
    supersedeAll(*state_);
    // Both the superseding and the wait happen under one lock, so a worker cannot end between them
    // unseen.
    state_->changed.wait(lock, [this] { return state_->running == 0; });
}

void HistorySearch::wait(uint64_t generation)
{
    std::unique_lock lock(state_->mutex);
    // Both must hold: the generation has ended and no worker is left. A newer search still running
    // therefore also keeps this waiting.
    state_->changed.wait(lock, [&] { return state_->finished >= generation && state_->running == 0; });
}

}  // namespace tw
