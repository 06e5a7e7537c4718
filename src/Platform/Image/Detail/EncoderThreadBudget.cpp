// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/EncoderThreadBudget.h"

#include <algorithm>

namespace vt::platform::detail {

EncoderThreadBudget::EncoderThreadBudget(unsigned threads) : limit_(std::max(1u, threads)) {}

unsigned EncoderThreadBudget::take(unsigned threads) {
    // One thread is always left for a second encoder: the smaller levels of a photo are
    // encoded beside its largest, which keeps fewer threads busy than it holds while its
    // wavefront fills and drains.
    const unsigned wanted = std::clamp(threads, 1u, limit_ > 1 ? limit_ - 1 : 1u);
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && inUse_ < limit_; });
    // What is free now rather than a wait for more: the threads do not change the encoded
    // bits, and waiting would leave the free ones idle.
    const unsigned granted = std::min(wanted, limit_ - inUse_);
    ++serving_;
    inUse_ += granted;
    lock.unlock();
    // The next in line may fit beside this one.
    changed_.notify_all();
    return granted;
}

void EncoderThreadBudget::giveBack(unsigned taken) {
    {
        std::lock_guard lock(mutex_);
        inUse_ -= std::min(taken, inUse_);
    }
    changed_.notify_all();
}

unsigned EncoderThreadBudget::threadsInUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

unsigned EncoderThreadBudget::callersWaiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(nextTicket_ - serving_);
}

}  // namespace vt::platform::detail
