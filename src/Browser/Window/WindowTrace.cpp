// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/WindowTrace.h"

#include <cstdio>
#include <mutex>

namespace vt::window_trace {

namespace {

// Hands each diagnostic line to the installed function or, without one, to standard output. The
// function and its mutex are built on first use, so neither depends on the order of static
// initialisation.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> installed;
    return installed;
}

}  // namespace

void line(const std::string& text) {
    std::function<void(const std::string&)> current;
    {
        // Copied under the lock and called after its release, so that a sink may itself call line
        // or setSinkForTesting without deadlocking on this mutex.
        std::lock_guard guard(sinkMutex());
        current = sink();
    }
    if (current) {
        current(text);
        return;
    }
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void setSinkForTesting(std::function<void(const std::string&)> replacement) {
    std::lock_guard guard(sinkMutex());
    sink() = std::move(replacement);
}

}  // namespace vt::window_trace
