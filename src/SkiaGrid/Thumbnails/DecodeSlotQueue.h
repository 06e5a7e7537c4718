// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vt {

// Bitmap conversions of the grid, at most `slots` at a time. Conversions wait in a line of
// at most `capacity`, not in parked threads: a caller never blocks, and a flood of answers
// costs queue entries rather than pool threads.
class DecodeSlotQueue : public std::enable_shared_from_this<DecodeSlotQueue> {
    struct Passkey {};

public:
    using Work = std::function<void()>;
    enum class DropReason {
        // A later job of the same key took its place in the line.
        replaced,
        // The line was full and this was its oldest job.
        overflow,
    };
    using Dropped = std::function<void(DropReason)>;

    static std::shared_ptr<DecodeSlotQueue> make(int slots, std::size_t capacity, platform::QueuePtr queue);
    // 2 on a machine with fewer than 5 processors, else the processors less 2.
    static int defaultSlotCount(unsigned processors);
    static int defaultSlotCount();

    // Runs `work` on the queue as soon as a slot is free, in arrival order. A job of the
    // same key still waiting is dropped for this one; when the line is full its oldest
    // job is dropped. `dropped` runs on the caller's thread. Any thread.
    void submit(std::string key, Work work, Dropped dropped);

    std::size_t waitingCount() const;
    int runningCount() const;

    DecodeSlotQueue(Passkey, int slots, std::size_t capacity, platform::QueuePtr queue);

private:
    struct Job {
        std::string key;
        Work work;
        Dropped dropped;
    };

    void start(Job job);
    void finished();

    mutable std::mutex lock_;
    const int slots_;
    const std::size_t capacity_;
    int running_ = 0;
    std::deque<Job> waiting_;
    platform::QueuePtr queue_;
};

}  // namespace vt
