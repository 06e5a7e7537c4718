// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace vt {

// The answers of work items rendered side by side, handed to one serial queue in the order
// the items were taken from the work lists, whatever order their renders end in: requesters
// see results in the order the lists chose, as when one item ran at a time. Items taken out
// of line are answered as soon as they are done, and hold back no other answer.
class WorkAnswerOrder {
public:
    explicit WorkAnswerOrder(platform::QueuePtr queue) : queue(std::move(queue)) {}

    // The ticket of the item being taken; taken in the order of the lists.
    std::uint64_t take();
    // The ticket of an item answered whenever it is done.
    std::uint64_t takeOutOfLine();
    // The answer of the ticket's item (empty when it has none to give). It goes to the queue
    // once every earlier ticket's has; those waiting for it follow at once.
    void finished(std::uint64_t ticket, platform::Work answer);

private:
    static constexpr std::uint64_t kOutOfLine = std::uint64_t(1) << 63;

    const platform::QueuePtr queue;
    std::mutex lock;
    std::uint64_t nextTicket = 0;
    std::uint64_t nextDue = 0;
    std::map<std::uint64_t, platform::Work> waiting;
};

}  // namespace vt
