// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/FolderAccessChecker.h"

#include "Platform/Dispatch/MainQueue.h"

namespace vt {

namespace fs = std::filesystem;

// Runs folder tests on a queue and brings each result back to the main thread. check() either
// starts a test or, if one is running for that location, marks it to be repeated. The per-location
// entries live in a shared state that queued work holds weakly, so results arriving after the
// checker is gone are dropped.
FolderAccessChecker::FolderAccessChecker(Test test, platform::QueuePtr queue)
    : test_(std::move(test)), queue_(std::move(queue)) {}

void FolderAccessChecker::check(const fs::path& location) {
    Entry& entry = state_->entries[location];
    if (entry.running) {
        // A flag, not a count: three asks during one test lead to one more test.
        entry.again = true;
        return;
    }
    start(state_, test_, queue_, location);
}

std::optional<bool> FolderAccessChecker::lastResult(const fs::path& location) const {
    auto it = state_->entries.find(location);
    return it == state_->entries.end() ? std::nullopt : it->second.last;
}

void FolderAccessChecker::start(const std::shared_ptr<State>& state, const Test& test,
                                const platform::QueuePtr& queue, const fs::path& location) {
    state->entries[location].running = true;
    std::weak_ptr<State> weak = state;
    queue->async([weak, test, queue, location] {
        const bool accessible = test(location);
        platform::onMain([weak, test, queue, location, accessible] {
            auto state = weak.lock();
            if (!state) return;  // the checker is gone
            Entry& entry = state->entries[location];
            entry.running = false;
            entry.last = accessible;
            if (entry.again) {
                // Cleared before the restart, so that only asks made during the new test call for
                // another.
                entry.again = false;
                start(state, test, queue, location);
            }
            // Comes last, so a callback that calls lastResult() sees this result.
            if (state->onResult) state->onResult(location, accessible);
        });
    });
}

}  // namespace vt
