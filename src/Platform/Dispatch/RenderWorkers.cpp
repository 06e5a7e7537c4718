// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/RenderWorkers.h"

#include <thread>

namespace vt::platform {

std::size_t renderWorkerCount() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 4 ? processors - 2 : 2;
}

}  // namespace vt::platform
