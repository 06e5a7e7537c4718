// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace vt::platform {

void atProcessEnd(void (*handler)()) {
    std::atexit(handler);
    std::at_quick_exit(handler);
}

void endProcess(int status) {
    // Handlers run last registered first: this one, registered before them, runs after them.
    static const bool streamsFlushedLast = [] {
        std::at_quick_exit([] { std::fflush(nullptr); });
        return true;
    }();
    (void)streamsFlushedLast;
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace vt::platform
