// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Observable/Published.h"

#include <functional>
#include <memory>
#include <string>

namespace vt {

// The Plugins pane's on-demand scan of the installed OpenFX plug-ins: idle until started,
// scanning until the report arrives on the main queue. State lives as long as the object;
// a report that arrives after it is gone is dropped.
class PluginScan {
public:
    // Runs synchronously off the main thread and gives the report text.
    using Scanner = std::function<std::string()>;

    // By default the film engine's scan on the global user-initiated queue.
    explicit PluginScan(Scanner scanner = {}, platform::QueuePtr queue = {});

    // Main thread. Ignored while a scan runs.
    void start();

    platform::Published<bool>& scanning() { return state_->scanning; }
    // Empty until the first scan ends, then the latest report, whole.
    platform::Published<std::string>& report() { return state_->report; }

    // The note under the button, naming the folders the scan searches.
    static std::string note();

private:
    struct State {
        platform::Published<bool> scanning{false};
        platform::Published<std::string> report;
    };
    Scanner scanner_;
    platform::QueuePtr queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vt
