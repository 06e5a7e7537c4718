// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/RenderWorkers.h"

#include <algorithm>
#include <thread>

namespace vt::platform {

// hardware_concurrency() may return 0 when the number is unknown, which gives 2 here.
std::size_t renderWorkerCount() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace vt::platform
