// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/ConnectionGate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::gallery::http {

namespace {

constexpr std::size_t firstBufferSize = 4096;
// Deadlines are checked this often; a connection may outlive its deadline by as much.
constexpr auto sweepInterval = std::chrono::milliseconds(100);
// How long accepting pauses when the process is out of descriptors.
constexpr auto descriptorPause = std::chrono::milliseconds(100);
constexpr int acceptsPerWake = 64;

constexpr char refusal[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n";

AddressKey keyOf(const sockaddr_storage& address) {
    AddressKey key;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        key.bytes[10] = key.bytes[11] = 0xff;
        std::memcpy(key.bytes.data() + 12, &v4.sin_addr, 4);
    } else if (address.ss_family == AF_INET6) {
        std::memcpy(key.bytes.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    }
    return key;
}

}  // namespace

std::size_t ConnectionGate::AddressHash::operator()(const AddressKey& key) const noexcept {
    std::uint64_t high, low;
    std::memcpy(&high, key.bytes.data(), 8);
    std::memcpy(&low, key.bytes.data() + 8, 8);
    return std::hash<std::uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ low);
}

ConnectionGate::ConnectionGate(const ServerLimits& limits, Dispatch dispatch, RefusalLog::Sink log)
    : limits_(limits), dispatch_(std::move(dispatch)), log_(limits.refusalLogInterval, std::move(log)) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event);
}

ConnectionGate::~ConnectionGate() {
    closeAll();
    for (int fd : {listenFd_, epollFd_, wakeFd_})
        if (fd >= 0) ::close(fd);
}

Result<int> ConnectionGate::bind(const char* host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return Error{EINVAL, std::string("not an IPv4 address: ") + host};
    const std::string where = std::string(host) + ":" + std::to_string(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error::fromErrno(errno, "cannot bind " + where);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, limits_.backlog) != 0) {
        const int err = errno;
        ::close(fd);
        return Error::fromErrno(err, "cannot bind " + (port == 0 ? std::string(host) : where));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = fd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
    return static_cast<int>(ntohs(address.sin_port));
}

void ConnectionGate::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void ConnectionGate::giveBack(Connection& connection, bool keepOpen) {
    {
        std::lock_guard lock(returnedMutex_);
        returned_.emplace_back(&connection, keepOpen);
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

bool ConnectionGate::run() {
    if (listenFd_ < 0 || epollFd_ < 0 || wakeFd_ < 0) return false;
    std::array<epoll_event, 128> events;
    Clock::time_point lastSweep = Clock::now();
    while (!stopping_) {
        const int ready = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(sweepInterval.count()));
        if (ready < 0 && errno != EINTR) return false;
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wakeFd_) {
                std::uint64_t count;
                (void)!::read(wakeFd_, &count, sizeof count);
                takeBackReturned(now);
            } else if (fd == listenFd_) {
                acceptAll(now);
            } else if (auto found = connections_.find(fd); found != connections_.end() && !found->second->busy) {
                readFrom(*found->second, now);
            }
        }
        if (now - lastSweep >= sweepInterval) {
            sweep(now);
            lastSweep = now;
        }
    }
    return true;
}

void ConnectionGate::acceptAll(Clock::time_point now) {
    for (int i = 0; i < acceptsPerWake; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The socket stays in the backlog; waiting beats spinning on it.
                log_.note(RefusalLog::Kind::outOfDescriptors, now);
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                acceptPaused_ = true;
                acceptResumes_ = now + descriptorPause;
            }
            return;
        }
        const AddressKey key = keyOf(address);
        if (connections_.size() >= limits_.connections) {
            refuse(fd, RefusalLog::Kind::overTotalLimit, now);
            continue;
        }
        std::size_t& fromThere = perAddress_[key];
        if (fromThere >= limits_.connectionsPerAddress) {
            refuse(fd, RefusalLog::Kind::overAddressLimit, now);
            continue;
        }
        ++fromThere;
        // Small answers on a kept-alive connection must not wait for the previous one's ACK.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->address = key;
        connection->buffer.resize(std::min(firstBufferSize, limits_.maxHeadBytes));
        connection->deadline = now + limits_.requestDeadline;
        Connection& added = *connection;
        connections_.emplace(fd, std::move(connection));
        watch(added, true);
    }
}

void ConnectionGate::refuse(int fd, RefusalLog::Kind kind, Clock::time_point now) {
    // A fresh socket's send buffer takes this whole; a client that cannot take it loses nothing.
    (void)!::send(fd, refusal, sizeof refusal - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    log_.note(kind, now);
}

void ConnectionGate::readFrom(Connection& connection, Clock::time_point now) {
    if (connection.filled == connection.buffer.size()) {
        // Only a head still being read lacks room: a body's room is made when its head is read.
        if (connection.buffer.size() >= limits_.maxHeadBytes) {
            connection.refusedWith = 431;
            dispatch(connection);
            return;
        }
        connection.buffer.resize(std::min(connection.buffer.size() * 2, limits_.maxHeadBytes));
    }
    const ssize_t got = ::recv(connection.fd, connection.buffer.data() + connection.filled, connection.buffer.size() - connection.filled, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(connection);
        return;
    }
    if (got < 0) return;
    if (connection.idle) {
        connection.idle = false;
        connection.deadline = now + limits_.requestDeadline;
    }
    connection.filled += static_cast<std::size_t>(got);
    advance(connection);
}

void ConnectionGate::advance(Connection& connection) {
    if (connection.headEnd == 0) {
        const std::string_view bytes(connection.buffer.data(), connection.filled);
        const std::size_t end = findHeadEnd(bytes, connection.scanned);
        connection.scanned = connection.filled;
        if (end == std::string_view::npos) {
            if (connection.filled >= limits_.maxHeadBytes) {
                connection.refusedWith = 431;
                dispatch(connection);
            }
            return;
        }
        connection.headEnd = end;
        if (int status = parseRequestHead(bytes.substr(0, end), limits_, connection.head)) {
            connection.refusedWith = status;
            dispatch(connection);
            return;
        }
        connection.requestEnd = end + connection.head.contentLength;
        if (connection.requestEnd > connection.buffer.size()) connection.buffer.resize(connection.requestEnd);
    }
    if (connection.filled < connection.requestEnd) return;
    // The buffer may have moved while the body came; the head's views must point into it.
    if (connection.head.contentLength > 0)
        parseRequestHead(std::string_view(connection.buffer.data(), connection.headEnd), limits_, connection.head);
    dispatch(connection);
}

void ConnectionGate::dispatch(Connection& connection) {
    watch(connection, false);
    connection.busy = true;
    if (handedOn_[connection.address] >= limits_.workersPerAddress) {
        heldBack_.push_back(&connection);
        return;
    }
    handOn(connection);
}

void ConnectionGate::handOn(Connection& connection) {
    ++handedOn_[connection.address];
    dispatch_(connection);
}

void ConnectionGate::takeBackReturned(Clock::time_point now) {
    std::vector<std::pair<Connection*, bool>> returned;
    {
        std::lock_guard lock(returnedMutex_);
        returned.swap(returned_);
    }
    for (auto [connection, keepOpen] : returned) {
        connection->busy = false;
        // Its address's next request waiting, if any, takes the share it frees.
        if (auto count = handedOn_.find(connection->address); count != handedOn_.end() && --count->second == 0) handedOn_.erase(count);
        const auto next = std::find_if(heldBack_.begin(), heldBack_.end(),
                                       [connection](const Connection* waiting) { return waiting->address == connection->address; });
        if (next != heldBack_.end()) {
            Connection* waiting = *next;
            heldBack_.erase(next);
            handOn(*waiting);
        }
        if (!keepOpen || stopping_) {
            close(*connection);
            continue;
        }
        // What came after the request (a pipelined next one) moves to the front.
        const std::size_t leftover = connection->filled - connection->requestEnd;
        std::memmove(connection->buffer.data(), connection->buffer.data() + connection->requestEnd, leftover);
        connection->filled = leftover;
        connection->scanned = connection->headEnd = connection->requestEnd = 0;
        if (connection->buffer.size() > limits_.maxHeadBytes) {
            connection->buffer.resize(std::max(leftover, limits_.maxHeadBytes));
            connection->buffer.shrink_to_fit();
        }
        connection->idle = leftover == 0;
        connection->deadline = now + (connection->idle ? limits_.keepAliveIdle : limits_.requestDeadline);
        watch(*connection, true);
        if (leftover > 0) advance(*connection);
    }
}

void ConnectionGate::sweep(Clock::time_point now) {
    if (acceptPaused_ && now >= acceptResumes_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listenFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
        acceptPaused_ = false;
    }
    std::vector<Connection*> expired;
    for (auto& [fd, connection] : connections_)
        if (!connection->busy && now >= connection->deadline) expired.push_back(connection.get());
    for (Connection* connection : expired) {
        // A kept-alive or preconnected socket that stays silent is ordinary; a request begun and not finished is not.
        if (!connection->idle && connection->filled > 0) log_.note(RefusalLog::Kind::requestTooSlow, now);
        close(*connection);
    }
}

void ConnectionGate::watch(Connection& connection, bool on) {
    if (on == connection.registered) return;
    if (on) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = connection.fd;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection.fd, &event);
    } else {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, connection.fd, nullptr);
    }
    connection.registered = on;
}

void ConnectionGate::close(Connection& connection) {
    watch(connection, false);
    const int fd = connection.fd;
    if (auto count = perAddress_.find(connection.address); count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
    ::close(fd);
    connections_.erase(fd);
}

void ConnectionGate::shutDownBusy() {
    for (auto& [fd, connection] : connections_)
        if (connection->busy) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionGate::closeAll() {
    {
        std::lock_guard lock(returnedMutex_);
        returned_.clear();
    }
    for (auto& [fd, connection] : connections_) ::close(fd);
    connections_.clear();
    perAddress_.clear();
    handedOn_.clear();
    heldBack_.clear();
}

}  // namespace vt::gallery::http
