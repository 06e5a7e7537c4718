// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Network/NetworkPathMonitor.h"

#include <memory>

namespace vt::platform {

// The path is satisfied while some interface other than loopback is up, running and has an
// address that is not link-local. A thread listens for rtnetlink link, address and route
// events and looks again after each burst; where netlink cannot be opened it looks every
// few seconds instead.
class NetlinkPathMonitor final : public NetworkPathMonitor {
public:
    NetlinkPathMonitor();
    ~NetlinkPathMonitor() override;

    void start(QueuePtr queue) override;
    void cancel() override;

    // The status the interfaces give right now.
    static NetworkPath currentPath();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt::platform
