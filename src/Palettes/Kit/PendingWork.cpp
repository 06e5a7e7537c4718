// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PendingWork.h"

#include "Platform/Dispatch/MainQueue.h"

namespace vt {

void PendingWork::schedule(platform::Duration delay, std::function<void()> work) {
    cancel();
    auto token = std::make_shared<bool>(false);
    token_ = token;
    platform::onMainAfter(delay, [this, token, work = std::move(work)] {
        if (*token) return;
        // Cleared before the work runs, so the work may schedule again.
        token_.reset();
        work();
    });
}

void PendingWork::cancel() {
    if (token_) *token_ = true;
    token_.reset();
}

}  // namespace vt
