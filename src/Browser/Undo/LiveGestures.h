// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/UndoGesture.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vt {

// The gestures registered with an undo manager: the newest `limit` of them, and which
// blobs the snapshot sweep must keep. Safe on any thread.
class LiveGestures {
public:
    explicit LiveGestures(std::size_t limit) : limit_(limit) {}

    // Remembers a registered gesture. `held` is what the undo manager's action holds, so the
    // gesture's blobs stay kept while any stack still has it, also once it has left the
    // newest `limit`.
    void add(const std::shared_ptr<const UndoGesture>& held);
    // Oldest first.
    std::vector<UndoGesture> gestures() const;
    // Every digest named by a gesture that is live or still held by an undo manager.
    std::set<std::string> keepSet() const;

private:
    const std::size_t limit_;
    mutable std::mutex lock_;
    std::deque<std::shared_ptr<const UndoGesture>> live_;
    std::vector<std::weak_ptr<const UndoGesture>> registered_;
};

}  // namespace vt
