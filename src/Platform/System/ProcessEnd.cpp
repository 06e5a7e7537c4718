// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessEnd.h"

#include "Platform/System/PendingWrites.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace vt::platform {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

struct EndState {
    std::mutex mutex;
    std::vector<void (*)()> handlers;
    std::function<void(const std::string&)> reporter;
    std::chrono::milliseconds writesBound = kPendingWritesBound;
    std::optional<SteadyTime> writesDeadline;
    bool gaveUp = false;
};

// Never destroyed: endProcess may run while static objects are being torn down elsewhere.
EndState& endState() {
    static EndState* made = new EndState;
    return *made;
}

// Runs the work on a thread of its own and waits for it until the deadline: work that hangs
// on a disk that no longer answers is left behind, and the process ends without it.
bool runWithin(std::function<void()> work, SteadyTime deadline) {
    struct Done {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([shared, done] {
            (*shared)();
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        (*shared)();
        return true;
    }
    std::unique_lock lock(done->mutex);
    return done->finished.wait_until(lock, deadline, [&] { return done->done; });
}

void report(const std::string& line) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard lock(endState().mutex);
        reporter = endState().reporter;
    }
    if (!reporter) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    // The log may sit on the disk that stopped answering.
    runWithin([reporter, line] { reporter(line); }, std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

void atProcessEnd(void (*handler)()) {
    {
        std::lock_guard lock(endState().mutex);
        endState().handlers.push_back(handler);
    }
    std::atexit(handler);
}

void setProcessEndReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(endState().mutex);
    endState().reporter = std::move(reporter);
}

void setPendingWritesBound(std::chrono::milliseconds bound) {
    std::lock_guard lock(endState().mutex);
    endState().writesBound = bound;
}

bool finishPendingWrites() {
    SteadyTime deadline;
    std::chrono::milliseconds bound;
    {
        std::lock_guard lock(endState().mutex);
        if (endState().gaveUp) return false;
        bound = endState().writesBound;
        if (!endState().writesDeadline) endState().writesDeadline = std::chrono::steady_clock::now() + bound;
        deadline = *endState().writesDeadline;
    }
    const std::vector<std::string> unfinished = PendingWrites::shared().finish(deadline);
    if (unfinished.empty()) return true;
    {
        std::lock_guard lock(endState().mutex);
        endState().gaveUp = true;
    }
    report("Quit: gave up after " + std::to_string(bound.count()) + " ms waiting for the writes of " +
           joined(unfinished) + "; a file they were writing keeps its previous contents");
    return false;
}

void endProcess(int status) {
    finishPendingWrites();
    std::vector<void (*)()> list;
    {
        std::lock_guard lock(endState().mutex);
        list = endState().handlers;
    }
    const bool handled = runWithin(
        [list] {
            // Last registered first, as exit runs them.
            for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
        },
        std::chrono::steady_clock::now() + kEndHandlersBound);
    if (!handled)
        report("Quit: gave up after " + std::to_string(kEndHandlersBound.count()) +
               " ms waiting for the last settings and logs to be written");
    std::fflush(nullptr);
    std::_Exit(status);
}

void endProcessOnExit() {
    // on_exit, unlike atexit, hands over exit's status. Run last-registered first, this comes
    // before the handlers that atProcessEnd gave to atexit, which endProcess runs itself.
    ::on_exit([](int status, void*) { endProcess(status); }, nullptr);
}

}  // namespace vt::platform
