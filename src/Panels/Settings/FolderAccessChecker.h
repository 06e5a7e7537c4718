// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vt {

// Tests whether locations can be opened, off the main thread, so that a sleeping disk or a
// stale network mount never holds up a window. Main thread only; results come back on the
// main queue. At most one test per location runs at a time: asking again while one runs
// starts one more test after it (the first result may predate the change asked about), and
// any further asks in that time share that one test. A test that never returns blocks only
// its own location.
class FolderAccessChecker {
public:
    using Test = std::function<bool(const std::filesystem::path&)>;
    using Result = std::function<void(const std::filesystem::path&, bool accessible)>;

    // `test` runs on `queue`, which should be concurrent so that locations do not wait
    // on each other.
    FolderAccessChecker(Test test, platform::QueuePtr queue);

    void check(const std::filesystem::path& location);
    // The last result for the location, or nothing before its first test ended.
    std::optional<bool> lastResult(const std::filesystem::path& location) const;

    // Called on the main thread with each test's result.
    void setOnResult(Result onResult) { state_->onResult = std::move(onResult); }

private:
    struct Entry {
        bool running = false;
        bool again = false;
        std::optional<bool> last;
    };
    struct State {
        std::map<std::filesystem::path, Entry> entries;
        Result onResult;
    };

    static void start(const std::shared_ptr<State>& state, const Test& test, const platform::QueuePtr& queue,
                      const std::filesystem::path& location);

    Test test_;
    platform::QueuePtr queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vt
