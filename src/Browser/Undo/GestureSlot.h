// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/UndoGesture.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt {

// A gesture's place in the undo order. A transaction takes its place when it records its
// first sidecar, before any of its writes can land, and fills it in when it finishes; an
// undo or redo that reaches the place first waits for the gesture instead of taking back the
// one before it. Safe on any thread.
class GestureSlot {
public:
    using Held = std::shared_ptr<const UndoGesture>;

    explicit GestureSlot(std::string actionName) : actionName_(std::move(actionName)) {}
    // A place that is filled from the start.
    explicit GestureSlot(UndoGesture gesture);
    GestureSlot(const GestureSlot&) = delete;
    GestureSlot& operator=(const GestureSlot&) = delete;

    const std::string& actionName() const { return actionName_; }

    // Fills the place once; later calls do nothing. An empty gesture means nothing changed.
    void fill(UndoGesture gesture);
    // The gesture, or null while the place is open.
    Held gesture() const;
    // Blocks until the place is filled. Never on the main thread.
    Held wait() const;
    // Runs `then` with the gesture once it is filled: at once when it is, else on the thread
    // that fills it.
    void whenFilled(std::function<void(const Held&)> then);

private:
    const std::string actionName_;
    mutable std::mutex lock_;
    mutable std::condition_variable filled_;
    Held gesture_;
    std::vector<std::function<void(const Held&)>> waiting_;
};

}  // namespace vt
