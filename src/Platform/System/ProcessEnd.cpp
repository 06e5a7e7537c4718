// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vt::platform {

namespace {

struct Handlers {
    std::mutex mutex;
    std::vector<void (*)()> list;
};

// Never destroyed: endProcess may run while static objects are being torn down elsewhere.
Handlers& handlers() {
    static Handlers* made = new Handlers;
    return *made;
}

}  // namespace

void atProcessEnd(void (*handler)()) {
    {
        std::lock_guard lock(handlers().mutex);
        handlers().list.push_back(handler);
    }
    std::atexit(handler);
}

void endProcess(int status) {
    std::vector<void (*)()> list;
    {
        std::lock_guard lock(handlers().mutex);
        list = handlers().list;
    }
    // Last registered first, as exit runs them.
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace vt::platform
