// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/FrontDoor.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>
#include <unordered_map>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vt::storeserver {

namespace {

using Clock = std::chrono::steady_clock;

// What one read takes from a side, and so the most a direction holds while the other side is slow.
constexpr std::size_t chunkBytes = 64 * 1024;
// Deadlines are checked this often; a connection may outlive its deadline by as much, and a
// client kept quiet may stay so for as much longer.
constexpr auto sweepInterval = std::chrono::milliseconds(100);
// How long accepting pauses when the process is out of descriptors.
constexpr auto descriptorPause = std::chrono::milliseconds(100);
// After one side has ended, how long the other has to take what is still on its way to it.
constexpr auto closingGrace = std::chrono::seconds(5);
constexpr int acceptsPerWake = 64;

// Event tags: the wake-up descriptor, the listeners (by index) and each link's two sides.
constexpr std::uint64_t wakeTag = ~std::uint64_t(0);
constexpr std::uint64_t listenerFlag = std::uint64_t(1) << 62;

enum Side : int { clientSide = 0, serviceSide = 1 };
constexpr int other(int side) { return 1 - side; }

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Closed with a reset: the client learns at once, and no TIME_WAIT stays here.
void refuse(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// "host:port", "[v6]:port"
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon + 1 >= address.size()) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return !host.empty();
}

int portOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void setPort(sockaddr_storage& address, int port) {
    const auto value = htons(static_cast<std::uint16_t>(port));
    if (address.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(address).sin6_port = value;
    else reinterpret_cast<sockaddr_in&>(address).sin_port = value;
}

// The name gRPC gives the peer of a connection from this socket: an autobound abstract address.
std::string abstractPeerName(int fd) {
    sockaddr_un name{};
    socklen_t length = sizeof name;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) != 0) return {};
    const std::size_t pathLength = length - offsetof(sockaddr_un, sun_path);
    if (pathLength < 2 || name.sun_path[0] != '\0') return {};
    return "unix-abstract:" + std::string(name.sun_path + 1, pathLength - 1);
}

}  // namespace

// One client connection and its relay to the service.
struct FrontDoorLink {
    std::uint64_t id = 0;
    std::array<int, 2> fd{-1, -1};
    std::array<std::uint32_t, 2> interest{0, 0};  // what epoll watches it for, when registered
    // Bytes read from one side that the other has not taken yet, by the side they go to.
    std::array<std::vector<char>, 2> pending;
    std::array<std::size_t, 2> pendingSent{0, 0};
    std::array<bool, 2> ended{false, false};     // the side sent its end
    std::array<bool, 2> toldEnd{false, false};   // and the other side was told so
    std::array<bool, 2> registered{false, false};
    platform::AddressKey holder;
    std::string peer;  // the service's name for it, once joined
    std::shared_ptr<RelayedConnections::Connection> relayed;
    Clock::time_point signInBy;
    Clock::time_point closeBy = Clock::time_point::max();
};

struct FrontDoor::Impl {
    using Link = FrontDoorLink;

    Settings settings;
    std::shared_ptr<RelayedConnections> relayed;
    std::vector<std::string> addresses;
    std::vector<int> listeners;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The reactor thread's own.
    std::unordered_map<std::uint64_t, std::unique_ptr<Link>> links;
    std::unordered_map<platform::AddressKey, std::size_t, platform::AddressKey::Hash> perHolder;
    std::uint64_t nextLink = 1;
    bool acceptPaused = false;
    Clock::time_point acceptResumes{};
    std::array<char, chunkBytes> scratch{};

    ~Impl() {
        for (auto& [id, link] : links) release(*link);
        for (int fd : listeners) closeQuietly(fd);
        closeQuietly(epollFd);
        closeQuietly(wakeFd);
    }

    // ---- Binding ----------------------------------------------------------------------------

    Result<void> bindAll() {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epollFd < 0 || wakeFd < 0) return Error::fromErrno(errno, "cannot set up the front door");
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = wakeTag;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wake);
        for (const auto& address : settings.addresses) {
            auto bound = bindAddress(address);
            if (!bound) return bound.error();
            addresses.push_back(*bound);
        }
        return {};
    }

    // Every address the host names (both of "localhost"), on one port; the address with that port.
    Result<std::string> bindAddress(const std::string& address) {
        std::string host, port;
        if (!splitAddress(address, host, port)) return Error{EINVAL, "not an address to listen on: " + address};
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0)
            return Error{EINVAL, "cannot listen on " + address + ": " + ::gai_strerror(failed)};
        std::vector<sockaddr_storage> all;
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
            sockaddr_storage where{};
            std::memcpy(&where, a->ai_addr, a->ai_addrlen);
            all.push_back(where);
        }
        ::freeaddrinfo(found);
        const bool bothFamilies = std::any_of(all.begin(), all.end(), [](const auto& a) { return a.ss_family == AF_INET; }) &&
                                  std::any_of(all.begin(), all.end(), [](const auto& a) { return a.ss_family == AF_INET6; });
        int boundPort = 0;
        for (auto& where : all) {
            if (boundPort != 0) setPort(where, boundPort);
            const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return Error::fromErrno(errno, "cannot listen on " + address);
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            // An IPv6 wildcard alone takes IPv4 too; beside an IPv4 address of its own it must not.
            if (where.ss_family == AF_INET6) {
                const int only = bothFamilies ? 1 : 0;
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            }
            const socklen_t length = where.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
                const int err = errno;
                ::close(fd);
                return Error::fromErrno(err, "cannot listen on " + address);
            }
            sockaddr_storage actual{};
            socklen_t actualLength = sizeof actual;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actualLength);
            boundPort = portOf(actual);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenerFlag | listeners.size();
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
            listeners.push_back(fd);
        }
        if (boundPort == 0) return Error{EADDRNOTAVAIL, "cannot listen on " + address};
        return address.substr(0, address.rfind(':')) + ":" + std::to_string(boundPort);
    }

    // ---- The reactor ------------------------------------------------------------------------

    void run() {
        std::array<epoll_event, 256> events;
        Clock::time_point lastSweep = Clock::now();
        while (!stopping) {
            const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), static_cast<int>(sweepInterval.count()));
            if (ready < 0 && errno != EINTR) break;
            const Clock::time_point now = Clock::now();
            for (int i = 0; i < ready; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == wakeTag) continue;
                if (tag & listenerFlag) {
                    acceptAll(listeners[tag & ~listenerFlag], now);
                    continue;
                }
                auto found = links.find(tag >> 1);
                if (found == links.end()) continue;  // closed by an earlier event of this round
                handle(*found->second, static_cast<int>(tag & 1), events[i].events, now);
            }
            if (now - lastSweep >= sweepInterval) {
                sweep(now);
                lastSweep = now;
            }
        }
    }

    void acceptAll(int listener, Clock::time_point now) {
        for (int i = 0; i < acceptsPerWake; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting(now);
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            const platform::AddressKey holder = platform::AddressKey::of(address).holder();
            std::size_t& held = perHolder[holder];
            if (held >= settings.connectionsPerAddress) {
                if (held == 0) perHolder.erase(holder);
                refuse(fd);
                continue;
            }
            ++held;
            // HTTP/2's small frames (pings, acknowledgements) must not wait for the previous one's ACK.
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto link = std::make_unique<Link>();
            link->id = nextLink++;
            link->fd[clientSide] = fd;
            link->holder = holder;
            link->signInBy = now + settings.signIn;
            Link& added = *link;
            links.emplace(added.id, std::move(link));
            watch(added, now);
        }
    }

    void pauseAccepting(Clock::time_point now) {
        // The sockets stay in the backlog; waiting beats spinning on them.
        for (int fd : listeners) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        acceptPaused = true;
        acceptResumes = now + descriptorPause;
    }

    void resumeAccepting() {
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenerFlag | i;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listeners[i], &event);
        }
        acceptPaused = false;
    }

    // The service's end of a link, joined when its client has sent something: the peer name it
    // goes by is known to the service before the service sees its first byte.
    bool join(Link& link) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        link.fd[serviceSide] = fd;
        sockaddr_un any{};
        any.sun_family = AF_UNIX;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(sa_family_t)) != 0) return false;
        link.peer = abstractPeerName(fd);
        if (link.peer.empty()) return false;
        link.relayed = std::make_shared<RelayedConnections::Connection>(link.holder);
        relayed->add(link.peer, link.relayed);
        sockaddr_un service{};
        service.sun_family = AF_UNIX;
        const std::string path = settings.serviceSocket.string();
        std::memcpy(service.sun_path, path.c_str(), std::min(path.size() + 1, sizeof service.sun_path));
        // A Unix socket connects at once, or (its backlog full) not at all.
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&service), sizeof service) == 0;
    }

    void handle(Link& link, int side, std::uint32_t events, Clock::time_point now) {
        if (events & EPOLLERR) return close(link);
        if ((events & EPOLLOUT) && !flush(link, side, now)) return close(link);
        if ((events & (EPOLLIN | EPOLLHUP)) && !relay(link, side, now)) return close(link);
        if (finished(link)) return close(link);
        watch(link, now);
    }

    // Once a side's end and all it sent before have reached the other side, that side is told.
    void passEnd(Link& link, int to, Clock::time_point now) {
        const int from = other(to);
        if (!link.ended[from] || link.toldEnd[from] || !link.pending[to].empty() || link.fd[to] < 0) return;
        ::shutdown(link.fd[to], SHUT_WR);
        link.toldEnd[from] = true;
        link.closeBy = std::min(link.closeBy, now + closingGrace);
    }

    // Reads what `from` sent and passes it on; false when the link is done for.
    bool relay(Link& link, int from, Clock::time_point now) {
        const int to = other(from);
        if (link.ended[from] || !link.pending[to].empty()) return true;
        const ssize_t got = ::recv(link.fd[from], scratch.data(), scratch.size(), 0);
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (got == 0) {
            link.ended[from] = true;
            passEnd(link, to, now);
            return true;
        }
        if (link.fd[serviceSide] < 0 && !join(link)) return false;
        ssize_t sent = ::send(link.fd[to], scratch.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            sent = 0;
        }
        if (sent < got) {
            link.pending[to].assign(scratch.data() + sent, scratch.data() + got);
            link.pendingSent[to] = 0;
        }
        return true;
    }

    // Sends what waits for `to`; false when the link is done for.
    bool flush(Link& link, int to, Clock::time_point now) {
        auto& pending = link.pending[to];
        if (pending.empty()) return true;
        std::size_t& sent = link.pendingSent[to];
        const ssize_t took = ::send(link.fd[to], pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (took < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        sent += static_cast<std::size_t>(took);
        if (sent == pending.size()) {
            // An idle link keeps no buffer.
            std::vector<char>().swap(pending);
            sent = 0;
            passEnd(link, to, now);
        }
        return true;
    }

    static bool finished(const Link& link) {
        return link.ended[clientSide] && (link.ended[serviceSide] || link.fd[serviceSide] < 0) && link.pending[clientSide].empty() &&
               link.pending[serviceSide].empty();
    }

    void watch(Link& link, Clock::time_point now) {
        for (int side : {clientSide, serviceSide}) {
            if (link.fd[side] < 0) continue;
            std::uint32_t events = 0;
            // A side is read only when what it sent last has been taken by the other, and a
            // client only while its device is within its calls a second.
            const bool quiet = side == clientSide && link.relayed && link.relayed->quiet(now);
            if (!link.ended[side] && link.pending[other(side)].empty() && !quiet) events |= EPOLLIN;
            if (!link.pending[side].empty()) events |= EPOLLOUT;
            // A side watched for nothing is left out, or its hang-up would be reported again and again.
            if (events == 0) {
                if (link.registered[side]) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, link.fd[side], nullptr);
                link.registered[side] = false;
                continue;
            }
            if (link.registered[side] && events == link.interest[side]) continue;
            epoll_event event{};
            event.events = events;
            event.data.u64 = link.id << 1 | static_cast<std::uint64_t>(side);
            ::epoll_ctl(epollFd, link.registered[side] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, link.fd[side], &event);
            link.registered[side] = true;
            link.interest[side] = events;
        }
    }

    void sweep(Clock::time_point now) {
        if (acceptPaused && now >= acceptResumes) resumeAccepting();
        std::vector<Link*> expired;
        for (auto& [id, link] : links) {
            const bool signedIn = link->relayed && link->relayed->signedIn.load(std::memory_order_relaxed);
            if ((!signedIn && now >= link->signInBy) || now >= link->closeBy) expired.push_back(link.get());
            else watch(*link, now);  // a quiet client is read again once its time is over
        }
        for (Link* link : expired) close(*link);
    }

    // Closes the link's sockets and forgets it.
    void close(Link& link) {
        release(link);
        links.erase(link.id);
    }

    void release(Link& link) {
        for (int& fd : link.fd) {
            if (fd < 0) continue;
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            fd = -1;
        }
        if (!link.peer.empty()) relayed->remove(link.peer);
        if (auto held = perHolder.find(link.holder); held != perHolder.end() && --held->second == 0) perHolder.erase(held);
    }
};

FrontDoor::FrontDoor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FrontDoor::~FrontDoor() { stop(); }

Result<std::unique_ptr<FrontDoor>> FrontDoor::bind(Settings settings, std::shared_ptr<RelayedConnections> relayed) {
    if (settings.serviceSocket.string().size() >= sizeof(sockaddr_un::sun_path))
        return Error{ENAMETOOLONG, "the path of the internal socket is too long: " + settings.serviceSocket.string()};
    auto impl = std::make_unique<Impl>();
    impl->settings = std::move(settings);
    impl->relayed = std::move(relayed);
    if (auto bound = impl->bindAll(); !bound) return bound.error();
    return std::unique_ptr<FrontDoor>(new FrontDoor(std::move(impl)));
}

const std::vector<std::string>& FrontDoor::addresses() const { return impl_->addresses; }

void FrontDoor::start() {
    if (!impl_->thread.joinable()) impl_->thread = std::thread([this] { impl_->run(); });
}

void FrontDoor::stop() {
    impl_->stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(impl_->wakeFd, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
    for (auto& [id, link] : impl_->links) impl_->release(*link);
    impl_->links.clear();
}

}  // namespace vt::storeserver
