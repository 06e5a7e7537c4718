// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Network/NetlinkPathMonitor.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// Without netlink the interfaces are looked at this often.
constexpr int pollingIntervalMs = 5000;

// Tells whether an address counts as a way out of the machine. An interface entry may have no
// address at all, hence the null test; families other than IPv4 and IPv6, such as link-layer
// entries, do not count.
bool isUsableAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const std::uint32_t host = ntohl(in->sin_addr.s_addr);
        // 169.254/16 is what an interface gives itself when nothing answered its DHCP request.
        return host != 0 && (host >> 24) != 127 && (host >> 16) != 0xA9FE;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) &&
               !IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
    }
    return false;
}

int openNetlink() {
    // Non-blocking, because run reads until recv has nothing left; a blocking socket would hang
    // there, out of reach of cancel.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Held jointly by the monitor, its thread and each queued delivery, so a delivery still waiting in
// the queue stays valid after the monitor is gone. The mutex orders start against cancel;
// cancelled is atomic because run and the deliveries read it without the lock.
struct NetlinkPathMonitor::State {
    std::mutex mutex;
    QueuePtr queue;
    Handler handler;
    std::thread thread;
    std::atomic<bool> cancelled{false};
    bool started = false;
    int stopFd = -1;

    void deliver(const std::shared_ptr<State>& self, NetworkPath path) {
        queue->async([self, path] {
            // Checked when the block runs, not when it is queued, so an update still waiting at
            // the time of cancel is dropped.
            if (!self->cancelled.load() && self->handler) self->handler(path);
        });
    }

    void run(const std::shared_ptr<State>& self) {
        // Opened before the first look: a change that comes between looking and polling then waits
        // in the socket and wakes poll at once.
        const int netlink = openNetlink();
        std::optional<NetworkPath::Status> last;
        for (;;) {
            const NetworkPath path = currentPath();
            // last starts empty, so the first status is always delivered; after that only a change
            // of status is.
            if (!last || *last != path.status) {
                last = path.status;
                deliver(self, path);
            }
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {netlink, POLLIN, 0}};
            // With netlink, poll waits without limit for an event or a stop. Without it only
            // stopFd is watched, and the time-out brings the next look.
            const int ready = ::poll(fds, netlink >= 0 ? 2 : 1, netlink >= 0 ? -1 : pollingIntervalMs);
            if (cancelled.load() || (ready > 0 && fds[0].revents)) break;
            if (ready > 0 && netlink >= 0 && fds[1].revents) {
                // Only "something changed" matters: read the burst away, then look again.
                char buffer[8192];
                while (::recv(netlink, buffer, sizeof buffer, 0) > 0) {
                }
            }
        }
        if (netlink >= 0) ::close(netlink);
    }
};

NetlinkPathMonitor::NetlinkPathMonitor() : state_(std::make_shared<State>()) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

NetworkPath NetlinkPathMonitor::currentPath() {
    NetworkPath path;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return path;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // IFF_UP says the interface is switched on, IFF_RUNNING that it is operational; both are
        // required.
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        if (isUsableAddress(entry->ifa_addr)) {
            path.status = NetworkPath::Status::satisfied;
            break;
        }
    }
    ::freeifaddrs(list);
    return path;
}

void NetlinkPathMonitor::start(QueuePtr queue) {
    std::lock_guard lock(state_->mutex);
    // A monitor works once: started is never reset, so a second start, or one after cancel, does
    // nothing.
    if (state_->started || state_->cancelled.load() || !queue) return;
    state_->started = true;
    state_->queue = std::move(queue);
    // The handler is copied here, so set pathUpdateHandler before start; a later assignment has no
    // effect.
    state_->handler = pathUpdateHandler;
    state_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    state_->thread = std::thread([state = state_] { state->run(state); });
}

void NetlinkPathMonitor::cancel() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        // Only the first call goes on, so the destructor may follow an explicit cancel.
        if (state_->cancelled.exchange(true)) return;
        if (state_->stopFd >= 0) {
            // The write makes stopFd readable and wakes poll. run never reads it, so the signal
            // cannot be lost even if poll is entered later.
            const std::uint64_t one = 1;
            (void)!::write(state_->stopFd, &one, sizeof one);
        }
        thread = std::move(state_->thread);
    }
    if (thread.joinable()) {
        // A thread cannot join itself, so it is detached if cancel runs on it.
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
    if (state_->stopFd >= 0) ::close(state_->stopFd);
    state_->stopFd = -1;
}

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::makeSystemMonitor() {
    return std::make_unique<NetlinkPathMonitor>();
}

}  // namespace vt::platform
