// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/ImmediateRenderList.h"

#include <algorithm>

namespace vt {

// Shares waiting images among pool threads and counts those threads, all under one lock. A thread
// started on the count from replace calls takeNext until it gets nothing, or until beginDeveloping
// refuses it; both take it off the count, so it must end then.
std::size_t ImmediateRenderList::replace(const std::vector<std::filesystem::path>& images, Resolution level) {
    std::lock_guard guard(lock_);
    ++round_;
    waiting_.clear();
    waitingToDevelop_.clear();
    for (const auto& image : images) waiting_.push_back({image, level, round_});
    const std::size_t wanted = std::min(waiting_.size(), threadLimit_);
    // Running threads go on with the new list: with 10 images, a limit of 4 and 3 threads running,
    // 1 more starts.
    const std::size_t start = wanted > threads_ ? wanted - threads_ : 0;
    threads_ += start;
    return start;
}

std::optional<ImmediateRenderList::Render> ImmediateRenderList::takeNext() {
    std::lock_guard guard(lock_);
    // While a thread develops, the renders set aside for it stay set aside.
    std::deque<Render>& from = !developing_ && !waitingToDevelop_.empty() ? waitingToDevelop_ : waiting_;
    if (from.empty()) {
        --threads_;
        return std::nullopt;
    }
    Render next = std::move(from.front());
    from.pop_front();
    return next;
}

bool ImmediateRenderList::beginDeveloping(const Render& render) {
    std::lock_guard guard(lock_);
    if (!developing_) {
        developing_ = true;
        return true;
    }
    if (render.round == round_) waitingToDevelop_.push_back(render);
    --threads_;
    return false;
}

void ImmediateRenderList::endDeveloping() {
    std::lock_guard guard(lock_);
    // From here takeNext serves the set-aside renders first.
    developing_ = false;
}

}  // namespace vt
