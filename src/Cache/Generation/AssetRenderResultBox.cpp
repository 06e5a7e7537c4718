// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/AssetRenderResultBox.h"

#include "Platform/Dispatch/WorkerPool.h"

namespace vt {

void AssetRenderResultBox::deliver(LevelURLMap levels) {
    {
        std::lock_guard guard(lock);
        stored = std::move(levels);
        delivered = true;
    }
    answered.notify_all();
}

LevelURLMap AssetRenderResultBox::wait(platform::Duration limit) {
    // A pool thread blocked here must not hold back the queue that delivers the answer.
    platform::detail::BlockingScope blocking;
    std::unique_lock guard(lock);
    answered.wait_for(guard, limit, [&] { return delivered; });
    return stored;
}

bool AssetRenderResultBox::hasAnswer() const {
    std::lock_guard guard(lock);
    return delivered;
}

LevelURLMap AssetRenderResultBox::levels() const {
    std::lock_guard guard(lock);
    return stored;
}

}  // namespace vt
