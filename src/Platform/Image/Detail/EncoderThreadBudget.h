// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vt::platform::detail {

// The threads that HEIC encoders may run at once. Each encode takes as many as its picture
// gets, as far as they are free and never the whole budget, and gives them back when the
// picture is encoded; callers are served in the order they asked, so a large picture is not
// overtaken for ever by a stream of thumbnails.
class EncoderThreadBudget {
public:
    explicit EncoderThreadBudget(unsigned threads);

    // Blocks until a thread of the budget is free and every earlier caller has been served;
    // takes up to `threads` of those free, short of the whole budget, at least one, and
    // returns the number taken, which `giveBack` expects.
    unsigned take(unsigned threads);
    void giveBack(unsigned taken);

    unsigned threadsInUse() const;
    unsigned callersWaiting() const;

private:
    const unsigned limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    unsigned inUse_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace vt::platform::detail
