// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/DecodeSlotQueue.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vt {

// Runs jobs on a dispatch queue with a bound on how many are handed over at once. submit starts a
// job in a free slot or puts it in line; when a job ends, finished gives its slot to the oldest
// waiting job or frees it. The counter and the line change under lock_, while the drop callbacks
// and the queue are called outside it.
std::shared_ptr<DecodeSlotQueue> DecodeSlotQueue::make(int slots, std::size_t capacity, platform::QueuePtr queue) {
    return std::make_shared<DecodeSlotQueue>(Passkey{}, slots, capacity, std::move(queue));
}

int DecodeSlotQueue::defaultSlotCount(unsigned processors) {
    // 4 processors give 2 slots and 8 give 6. A count of 0, which the standard library answers
    // when it cannot tell, gives 2.
    return processors < 5 ? 2 : static_cast<int>(processors) - 2;
}

int DecodeSlotQueue::defaultSlotCount() { return defaultSlotCount(std::thread::hardware_concurrency()); }

// Without a slot no job would start, and without a place in line submit would take the front of an
// empty deque, so both are at least 1.
DecodeSlotQueue::DecodeSlotQueue(Passkey, int slots, std::size_t capacity, platform::QueuePtr queue)
    : slots_(std::max(slots, 1)), capacity_(std::max<std::size_t>(capacity, 1)), queue_(std::move(queue)) {}

void DecodeSlotQueue::submit(std::string key, Work work, Dropped dropped) {
    std::vector<std::pair<Dropped, DropReason>> drops;
    std::optional<Job> startNow;
    {
        const std::lock_guard guard(lock_);
        // Jobs wait only while the slots are taken, as finished lowers running_ only when the line
        // is empty.
        if (running_ < slots_ && waiting_.empty()) {
            ++running_;
            startNow = Job{std::move(key), std::move(work), std::move(dropped)};
        } else {
            const auto same =
                std::find_if(waiting_.begin(), waiting_.end(), [&](const Job& job) { return job.key == key; });
            if (same != waiting_.end()) {
                drops.emplace_back(std::move(same->dropped), DropReason::replaced);
                waiting_.erase(same);
            }
            // Checked after the same key has left, so a replacement does not push out another job.
            // With capacity 2 and a, b waiting, a new a gives b, a; a new c instead drops the old
            // a and gives b, c.
            if (waiting_.size() >= capacity_) {
                drops.emplace_back(std::move(waiting_.front().dropped), DropReason::overflow);
                waiting_.pop_front();
            }
            waiting_.push_back(Job{std::move(key), std::move(work), std::move(dropped)});
        }
    }
    // Called without the lock, so a callback may submit again without a deadlock.
    for (auto& [callback, reason] : drops)
        if (callback) callback(reason);
    if (startNow) start(std::move(*startNow));
}

void DecodeSlotQueue::start(Job job) {
    std::weak_ptr<DecodeSlotQueue> weak = weak_from_this();
    queue_->async([weak, work = std::move(job.work)] {
        // The slot comes back however the work ends.
        struct Release {
            std::weak_ptr<DecodeSlotQueue> owner;
            ~Release() {
                if (auto queue = owner.lock()) queue->finished();
            }
        } release{weak};
        if (work) work();
    });
}

void DecodeSlotQueue::finished() {
    std::optional<Job> next;
    {
        const std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            --running_;
            return;
        }
        // running_ stays as it is: the slot passes straight to the next job.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    start(std::move(*next));
}

std::size_t DecodeSlotQueue::waitingCount() const {
    const std::lock_guard guard(lock_);
    return waiting_.size();
}

int DecodeSlotQueue::runningCount() const {
    const std::lock_guard guard(lock_);
    return running_;
}

}  // namespace vt
