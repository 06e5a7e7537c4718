// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Mirror/KeyedOperationChain.h"

#include <atomic>

namespace vt {

// Keeps one queue per key, whose front operation is the running one. An operation added to an
// empty queue starts at once; others wait until finished pops the front and runs the next. An
// emptied queue is erased, so idle keys take no room.
void KeyedOperationChain::enqueue(const std::string& key, Operation operation) {
    auto& chain = chains_[key];
    chain.push_back(std::move(operation));
    if (chain.size() == 1) runFront(key);
}

std::size_t KeyedOperationChain::pending(const std::string& key) const {
    auto it = chains_.find(key);
    return it == chains_.end() ? 0 : it->second.size();
}

void KeyedOperationChain::runFront(const std::string& key) {
    // The chain stays alive while an operation may still report back.
    auto once = std::make_shared<std::atomic<bool>>(false);
    Finished done = [self = shared_from_this(), key, once] {
        if (!once->exchange(true)) self->finished(key);
    };
    // Copied out, because an operation that reports back before returning pops its own queue entry
    // while it still runs.
    Operation operation = chains_[key].front();
    operation(std::move(done));
}

void KeyedOperationChain::finished(const std::string& key) {
    auto it = chains_.find(key);
    if (it == chains_.end() || it->second.empty()) return;
    it->second.pop_front();
    if (it->second.empty()) {
        chains_.erase(it);
        return;
    }
    runFront(key);
}

}  // namespace vt
