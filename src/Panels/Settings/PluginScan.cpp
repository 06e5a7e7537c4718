// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/PluginScan.h"

#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXScanSettings.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"

namespace vt {

// Runs a plug-in scan on a background queue and publishes its progress and report on the main
// queue, while note() words the folder list for display.
PluginScan::PluginScan(Scanner scanner, platform::QueuePtr queue)
    : scanner_(scanner ? std::move(scanner) : Scanner(&PBOFXHost::scanAndDescribe)),
      queue_(queue ? std::move(queue) : platform::DispatchQueue::global(platform::QoS::userInitiated)) {}

void PluginScan::start() {
    if (state_->scanning.get()) return;
    state_->scanning.set(true);
    std::weak_ptr<State> weak = state_;
    // The task takes its own copy of the scanner and only a weak hold on the state, so it never
    // touches the PluginScan object.
    queue_->async([weak, scanner = scanner_] {
        std::string report = scanner();
        platform::onMain([weak, report = std::move(report)]() mutable {
            auto state = weak.lock();
            if (!state) return;
            // The report is set first, so an observer told that scanning ended already finds the
            // new text.
            state->report.set(std::move(report));
            state->scanning.set(false);
        });
    });
}

std::string PluginScan::note() {
    // The folders of this platform's plug-in layout, the home folder written as "~".
    const std::string home = platform::Paths::home().string();
    std::vector<std::string> names;
    for (const auto& folder : OFXScanSettings::standard().folders) {
        std::string name = folder.string();
        // The character after the prefix must end a path component: with home /home/u, /home/u/OFX
        // becomes ~/OFX but /home/u2/OFX stays whole.
        if (!home.empty() && name.compare(0, home.size(), home) == 0 &&
            (name.size() == home.size() || name[home.size()] == '/'))
            name = "~" + name.substr(home.size());
        names.push_back(std::move(name));
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names read "a, b and c"; two read "a and b".
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return "The OpenFX host finds and describes the plugins in " + list + ".";
}

}  // namespace vt
