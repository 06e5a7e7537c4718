// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <functional>
#include <memory>

namespace vt::platform {

// Whether the network can be used at all, as a path monitor reports it.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied };
    Status status = Status::unsatisfied;
    bool isSatisfied() const { return status == Status::satisfied; }
};

// Watches whether any network interface could carry traffic. After start() the handler is
// called on the given queue (a serial one keeps the updates in order) once with the current
// path, then after every change of status. cancel() stops further calls (one already running
// may finish); a cancelled monitor cannot be started again.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(const NetworkPath&)>;

    virtual ~NetworkPathMonitor() = default;

    // Set before start().
    Handler pathUpdateHandler;

    virtual void start(QueuePtr queue) = 0;
    virtual void cancel() = 0;

    // The system's monitor over every interface (rtnetlink; see NetlinkPathMonitor).
    static std::unique_ptr<NetworkPathMonitor> makeSystemMonitor();
};

}  // namespace vt::platform
