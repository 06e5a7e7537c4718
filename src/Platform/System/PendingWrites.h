// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vt::platform {

// The writes the user asked for (a rating, a label, a turn, develop settings, an undo) that a
// quit must not lose. Quitting abandons thumbnails, decodes and renders, but first waits for
// what these queues hold and for the writes marked with a Scope, up to a deadline: a stuck
// disk cannot hold the quit for ever, and what it abandons then was being written atomically
// (a temporary beside the file, renamed over it), so the previous file stays whole.
class PendingWrites {
    struct State;

public:
    // The process-wide registry, which endProcess finishes.
    static PendingWrites& shared();
    PendingWrites();
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    // A serial queue for such writes, tracked by the process-wide registry.
    static QueuePtr serialQueue(std::string label, QoS qos = QoS::userInitiated);

    // What is queued on `queue` when finish is called is waited for. The registry keeps the
    // queue weakly: a queue that is gone has nothing left to write.
    void track(const QueuePtr& queue);

    // Marks a write under way outside the tracked queues (on a queue that also does work a
    // quit may abandon) for its lifetime; `what` names it if a quit gives up on it.
    class Scope {
    public:
        explicit Scope(std::string what, PendingWrites& writes = shared());
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<State> state_;
        std::string what_;
    };

    // Waits until what the tracked queues held at this call has run and no Scope is open, or
    // until `deadline` (real time). Returns what is still unfinished then: the labels of the
    // queues and the names of the open scopes; empty when everything was written.
    std::vector<std::string> finish(std::chrono::steady_clock::time_point deadline);

private:
    std::shared_ptr<State> state_;
};

}  // namespace vt::platform
