// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/MainQueue.h"

#include <functional>
#include <utility>

namespace vt {

// Callers hear from the publishing service on the main thread: at once when already there,
// otherwise through the main queue.
inline void deliverOnMainThread(std::function<void()> work) {
    if (platform::MainQueue::isMainThread()) work();
    else platform::onMain(std::move(work));
}

}  // namespace vt
