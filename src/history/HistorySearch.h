#pragma once
// The history query's result computed off the calling thread: a search that
// a newer one supersedes is cancelled between chunks of its work and its
// result is never handed out. Needs no event loop: the owner learns that a
// result is ready through a callback on the worker thread and takes it on
// its own thread.
#include "history/HistoryFilter.h"
#include "history/HistoryIndex.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tw {

class HistorySearch {
public:
    using Row = HistoryIndex::Row;

    HistorySearch();
    // Cancels what runs and waits for it.
    ~HistorySearch();
    HistorySearch(const HistorySearch&) = delete;
    HistorySearch& operator=(const HistorySearch&) = delete;

    // Starts a search and answers its generation, a number no other search
    // of this process has; a search still running is cancelled.
    // `onReady(generation)` runs on the worker once the result is there (not
    // for a cancelled search).
    uint64_t start(std::shared_ptr<const HistoryIndex> index, HistoryFilter filter,
                   std::function<void(uint64_t)> onReady = {});
    // The result of `generation` when it is ready and no newer search has
    // started since; nullopt otherwise. Hands it out once.
    std::optional<std::vector<Row>> take(uint64_t generation);
    // Supersedes every search started so far without waiting: the running
    // one is cancelled and no result of them is handed out any more.
    // Answers the generation that no search has.
    uint64_t discard();
    // Discards, then waits until no worker runs.
    void cancel();
    // Waits until the search of `generation` has ended.
    void wait(uint64_t generation);

private:
    struct State;
    // Cancels the running search, drops a result not yet taken and moves to
    // a new generation; the caller holds the state's mutex.
    static void supersedeAll(State& state);
    std::shared_ptr<State> state_;
};

}  // namespace tw
