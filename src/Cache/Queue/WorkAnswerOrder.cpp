// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/WorkAnswerOrder.h"

namespace vt {

std::uint64_t WorkAnswerOrder::take() {
    std::lock_guard guard(lock);
    return nextTicket++;
}

std::uint64_t WorkAnswerOrder::takeOutOfLine() { return kOutOfLine; }

void WorkAnswerOrder::finished(std::uint64_t ticket, platform::Work answer) {
    if (ticket == kOutOfLine) {
        if (answer) queue->async(std::move(answer));
        return;
    }
    std::lock_guard guard(lock);
    waiting.emplace(ticket, std::move(answer));
    // Handed over under the lock: two renders ending at once must not swap their answers.
    for (auto due = waiting.find(nextDue); due != waiting.end(); due = waiting.find(nextDue)) {
        if (due->second) queue->async(std::move(due->second));
        waiting.erase(due);
        ++nextDue;
    }
}

}  // namespace vt
