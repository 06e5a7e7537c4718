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

// Runs one epoll loop that accepts connections, reads whole requests, hands them to workers and
// writes the answers, so that a slow client holds a buffer and not a thread. A connection passes
// from readFrom through advance to dispatch, comes back from its worker through giveBack, and is
// sent, then closed or reused by finish. While `busy` is set, the loop neither reads, times out
// nor evicts it. The counts per address and visitor carry the limits, so each increase needs its
// matching decrease. A successful bind must come before run.
constexpr std::size_t firstBufferSize = 4096;
// Deadlines are checked this often; a connection may outlive its deadline by as much.
constexpr auto sweepInterval = std::chrono::milliseconds(100);
// How long accepting pauses when the process is out of descriptors.
constexpr auto descriptorPause = std::chrono::milliseconds(100);
// Bounds how long a burst of new clients keeps the loop from the others. The listening socket is
// level-triggered, so what is left is reported by the next wait.
constexpr int acceptsPerWake = 64;

constexpr std::uint32_t readable = EPOLLIN | EPOLLRDHUP;
constexpr std::uint32_t writable = EPOLLOUT;

// Ready-made, so that turning a client away needs neither a worker nor a parsed request.
constexpr char refusal[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n";

}  // namespace

ConnectionGate::ConnectionGate(const ServerLimits& limits, Dispatch dispatch, Offload offload, RefusalLog::Sink log)
    : limits_(limits),
      trustedProxy_(limits.trustedProxy.empty() ? std::nullopt : AddressKey::parse(limits.trustedProxy)),
      dispatch_(std::move(dispatch)),
      offload_(std::move(offload)),
      log_(limits.refusalLogInterval, std::move(log)) {
    // A failure here shows up later: run checks the descriptors and returns false.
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
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return Error::fromErrno(err, "cannot bind " + (port == 0 ? std::string(host) : where));
    }
    // With port 0 the system has picked the port; reading the address back gives the number to
    // return.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The old listener goes only once the new one listens, so a failed bind leaves the gate as it
    // was.
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = fd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
    return static_cast<int>(ntohs(address.sin_port));
}

void ConnectionGate::stop() {
    // Set before the wake, so the loop finds the flag when it comes out of its wait.
    stopping_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

// How a worker hands a connection back. Once the entry is in the list the loop may close the
// connection, so the worker must not touch it after this call. Several wakes may merge into one,
// which is fine because the loop empties the whole list.
void ConnectionGate::giveBack(Connection& connection, bool usable) {
    {
        std::lock_guard lock(returnedMutex_);
        returned_.emplace_back(&connection, usable);
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

bool ConnectionGate::run() {
    if (listenFd_ < 0 || epollFd_ < 0 || wakeFd_ < 0) return false;
    std::array<epoll_event, 128> events;
    Clock::time_point lastSweep = Clock::now();
    while (!stopping_) {
        // The timeout lets deadlines be checked even when no socket has anything to report.
        const int ready = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(sweepInterval.count()));
        // An interrupted wait counts as no events; the sweep below still gets its turn.
        if (ready < 0 && errno != EINTR) return false;
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wakeFd_) {
                // Reading resets the counter. Left unread, the descriptor would stay readable and
                // the loop would spin.
                std::uint64_t count;
                (void)!::read(wakeFd_, &count, sizeof count);
                takeBackReturned(now);
            } else if (fd == listenFd_) {
                acceptAll(now);
            } else if (auto found = connections_.find(fd); found != connections_.end() && !found->second->busy) {
                // Looked up by descriptor because an earlier event in this batch may have closed
                // the connection. If a new client already has the same number, the stale event at
                // worst leads to a read that finds nothing.
                if (found->second->sender)
                    send(*found->second, now);
                else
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
            // Usually the backlog is simply empty. After a pause, sweep puts the listener back
            // into the epoll set.
            return;
        }
        const AddressKey key = AddressKey::of(address);
        // The trusted proxy brings every visitor; its requests are counted per visitor instead.
        const bool fromProxy = trustedProxy_ && key == *trustedProxy_;
        // With a limit of 32, the client holding 32 connections is refused its 33rd. Using find
        // avoids leaving an empty entry behind for each address turned away.
        if (auto fromThere = perAddress_.find(key);
            !fromProxy && fromThere != perAddress_.end() && fromThere->second >= limits_.connectionsPerAddress) {
            refuse(fd, RefusalLog::Kind::overAddressLimit, now);
            continue;
        }
        // At the total limit a newcomer displaces a waiting connection and is refused only when
        // workers have them all.
        if (connections_.size() >= limits_.connections && !makeRoom(now)) {
            refuse(fd, RefusalLog::Kind::overTotalLimit, now);
            continue;
        }
        // Counted for the proxy as well, since close lowers the count without asking who it was.
        ++perAddress_[key];
        // Small answers on a kept-alive connection must not wait for the previous one's ACK.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->address = connection->visitor = key;
        // A running number gives makeRoom the age of a connection, even among those accepted in
        // the same instant.
        connection->since = ++nextSince_;
        connection->buffer.resize(std::min(firstBufferSize, limits_.maxHeadBytes));
        // One deadline covers the first request whole, head and body. Bytes trickling in do not
        // extend it.
        connection->deadline = now + limits_.requestDeadline;
        // The object stays where it is while the map grows, so the raw pointers in the returned
        // and held-back lists remain valid.
        Connection& added = *connection;
        connections_.emplace(fd, std::move(connection));
        watch(added, readable);
    }
}

void ConnectionGate::refuse(int fd, RefusalLog::Kind kind, Clock::time_point now) {
    // A fresh socket's send buffer takes this whole; a client that cannot take it loses nothing.
    (void)!::send(fd, refusal, sizeof refusal - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    log_.note(kind, now);
}

bool ConnectionGate::makeRoom(Clock::time_point now) {
    // First a connection that has asked nothing, then one still sending its head, then one
    // whose reader is slow; within each, the one whose address (or visitor) holds the most,
    // then the oldest. A connection a worker has is never taken.
    struct Rank {
        int stage;
        std::size_t held;
        std::uint64_t since;
        // "Less" means closed sooner, which is why the comparison of `held` is turned round: at
        // equal stage, an address with 30 connections gives one up before an address with 2.
        bool operator<(const Rank& other) const {
            if (stage != other.stage) return stage < other.stage;
            if (held != other.held) return held > other.held;
            return since < other.since;
        }
    };
    Connection* victim = nullptr;
    Rank worst{};
    for (auto& [fd, connection] : connections_) {
        if (connection->busy) continue;
        // A kept-alive connection between requests has an empty buffer and so ranks with those
        // that have asked nothing.
        const int stage = connection->sender ? 2 : connection->filled == 0 ? 0 : 1;
        // A slow reader is weighed by its visitor, because connections through the proxy share one
        // address.
        const std::size_t held = stage == 2 ? inFlight_[connection->visitor] : perAddress_[connection->address];
        const Rank rank{stage, held, connection->since};
        if (!victim || rank < worst) {
            victim = connection.get();
            worst = rank;
        }
    }
    if (!victim) return false;
    log_.note(RefusalLog::Kind::closedToMakeRoom, now);
    // Closed after the loop, since close erases from the map being walked.
    close(*victim);
    return true;
}

void ConnectionGate::readFrom(Connection& connection, Clock::time_point now) {
    if (connection.filled == connection.buffer.size()) {
        // Only a head still being read lacks room: a body's room is made when its head is read.
        if (connection.buffer.size() >= limits_.maxHeadBytes) {
            connection.refusedWith = 431;
            dispatch(connection);
            return;
        }
        // Grows by doubling from 4096 up to the head limit, so a small request never costs the
        // full size.
        connection.buffer.resize(std::min(connection.buffer.size() * 2, limits_.maxHeadBytes));
    }
    const ssize_t got = ::recv(connection.fd, connection.buffer.data() + connection.filled, connection.buffer.size() - connection.filled, 0);
    // Zero means the peer has finished sending; an incomplete request can no longer be completed,
    // so the connection is closed.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(connection);
        return;
    }
    if (got < 0) return;
    // The first bytes after a quiet spell end the idle deadline and start the one for a request.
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
        // Remembered so that the next search can go on from here and a head arriving in small
        // pieces is not searched from the start each time.
        connection.scanned = connection.filled;
        if (end == std::string_view::npos) {
            if (connection.filled >= limits_.maxHeadBytes) {
                connection.refusedWith = 431;
                dispatch(connection);
            }
            return;
        }
        connection.headEnd = end;
        // A status other than 0 is the refusal to send. It takes the ordinary way through
        // dispatch, so it is written like any other answer.
        if (int status = parseRequestHead(bytes.substr(0, end), limits_, connection.head)) {
            connection.refusedWith = status;
            dispatch(connection);
            return;
        }
        // With a head of 3000 bytes and a body of 5000 the request ends at 8000, and a buffer of
        // 4096 grows to that at once.
        connection.requestEnd = end + connection.head.contentLength;
        if (connection.requestEnd > connection.buffer.size()) connection.buffer.resize(connection.requestEnd);
    }
    if (connection.filled < connection.requestEnd) return;
    // The buffer may have moved while the body came; the head's views must point into it.
    if (connection.head.contentLength > 0)
        parseRequestHead(std::string_view(connection.buffer.data(), connection.headEnd), limits_, connection.head);
    dispatch(connection);
}

AddressKey ConnectionGate::visitorOf(const Connection& connection) const {
    // After a refusal the head may not have been parsed, so its headers are not consulted and the
    // connection's own address counts.
    if (!trustedProxy_ || connection.address != *trustedProxy_ || connection.refusedWith != 0) return connection.address;
    // The proxy appends the address it took the request from; what comes before it is the
    // client's own word.
    const std::string_view forwarded = connection.head.lastHeader("X-Forwarded-For");
    const std::size_t comma = forwarded.rfind(',');
    std::string_view last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    // If the last entry is missing or is no address, the request counts for the proxy itself.
    return AddressKey::parse(last).value_or(connection.address);
}

void ConnectionGate::dispatch(Connection& connection) {
    // Taken out of the epoll set, because a level-triggered socket with unread bytes would wake
    // the loop again and again while a worker has the connection.
    watch(connection, 0);
    connection.busy = true;
    connection.visitor = visitorOf(connection);
    std::size_t& open = inFlight_[connection.visitor];
    // A direct client is held to its connections at accept; a visitor behind the proxy here.
    if (connection.refusedWith == 0 && open >= limits_.connectionsPerAddress) {
        connection.refusedWith = 503;
        log_.note(RefusalLog::Kind::tooManyRequests);
    }
    // Refused requests count too, since finish or close lowers the count for each connection
    // marked `inFlight`.
    ++open;
    connection.inFlight = true;
    if (handedOn_[connection.visitor] >= limits_.workersPerAddress) {
        // Held back but still marked busy, so neither the sweep nor makeRoom can close it and
        // leave a dangling pointer in this list.
        heldBack_.push_back(&connection);
        return;
    }
    handOn(connection);
}

// Takes one share of the visitor's workers; takeBackReturned gives it back when the answer is
// ready.
void ConnectionGate::handOn(Connection& connection) {
    ++handedOn_[connection.visitor];
    dispatch_(connection);
}

void ConnectionGate::takeBackReturned(Clock::time_point now) {
    std::vector<std::pair<Connection*, bool>> returned;
    {
        std::lock_guard lock(returnedMutex_);
        // Swapping keeps the lock short, so workers can hand back more while these are dealt with.
        returned.swap(returned_);
    }
    for (auto [connection, usable] : returned) {
        connection->busy = false;
        // A fetched piece took no share of the visitor's workers, so none is released here.
        if (connection->fetching) {
            connection->fetching = false;
            if (!usable || stopping_)
                close(*connection);
            else
                send(*connection, now);
            continue;
        }
        // Its visitor's next request waiting, if any, takes the share it frees.
        if (auto count = handedOn_.find(connection->visitor); count != handedOn_.end() && --count->second == 0) handedOn_.erase(count);
        // Must run before sending or closing: finish resets the visitor and close destroys the
        // connection. The search starts at the front, so a visitor's requests are taken in the
        // order they were held back.
        const auto next = std::find_if(heldBack_.begin(), heldBack_.end(),
                                       [connection](const Connection* waiting) { return waiting->visitor == connection->visitor; });
        if (next != heldBack_.end()) {
            Connection* waiting = *next;
            heldBack_.erase(next);
            handOn(*waiting);
        }
        if (!connection->sender || stopping_) {
            close(*connection);
            continue;
        }
        // Set once per response and not moved by progress, so a client reading a byte at a time
        // still runs out of time.
        connection->deadline = now + limits_.sendDeadline;
        send(*connection, now);
    }
}

void ConnectionGate::send(Connection& connection, Clock::time_point now) {
    switch (connection.sender->send(connection.fd)) {
    case ResponseSender::Step::done:
        finish(connection, now);
        return;
    case ResponseSender::Step::wouldBlock:
        // The loop calls send again when the socket has room, because the sender is still set.
        watch(connection, writable);
        return;
    case ResponseSender::Step::needPiece:
        // Reading the store may take a while: a worker does it, then the reactor goes on.
        watch(connection, 0);
        connection.busy = connection.fetching = true;
        // The reference stays valid while the worker reads, since a busy connection is not closed
        // by the loop.
        offload_([this, &connection] { giveBack(connection, connection.sender->fetchPiece()); });
        return;
    case ResponseSender::Step::failed:
        close(connection);
        return;
    }
}

void ConnectionGate::finish(Connection& connection, Clock::time_point now) {
    // Read before the sender is destroyed on the next line.
    const bool keepOpen = connection.sender->keepAlive() && !stopping_;
    connection.sender.reset();
    if (auto open = inFlight_.find(connection.visitor); open != inFlight_.end() && --open->second == 0) inFlight_.erase(open);
    // Cleared along with the count, so that close does not lower it a second time.
    connection.inFlight = false;
    if (!keepOpen) {
        close(connection);
        return;
    }
    // What came after the request (a pipelined next one) moves to the front.
    const std::size_t leftover = connection.filled - connection.requestEnd;
    // With 700 bytes read and a request ending at 500, the last 200 move to the front. The ranges
    // may overlap, hence memmove.
    std::memmove(connection.buffer.data(), connection.buffer.data() + connection.requestEnd, leftover);
    connection.filled = leftover;
    connection.scanned = connection.headEnd = connection.requestEnd = 0;
    // Gives back the room a large body took, so idle connections do not hold on to it.
    if (connection.buffer.size() > limits_.maxHeadBytes) {
        connection.buffer.resize(std::max(leftover, limits_.maxHeadBytes));
        connection.buffer.shrink_to_fit();
    }
    connection.idle = leftover == 0;
    connection.since = ++nextSince_;
    // The next request may come for another visitor. This has to follow the lowering of the count
    // above, which is looked up by the old one.
    connection.visitor = connection.address;
    connection.deadline = now + (connection.idle ? limits_.keepAliveIdle : limits_.requestDeadline);
    watch(connection, readable);
    // Bytes already in the buffer raise no event, so a pipelined request must be started here.
    if (leftover > 0) advance(connection);
}

void ConnectionGate::sweep(Clock::time_point now) {
    if (acceptPaused_ && now >= acceptResumes_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listenFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
        acceptPaused_ = false;
    }
    // Collected first, because closing erases from the map the loop is walking.
    std::vector<Connection*> expired;
    for (auto& [fd, connection] : connections_)
        if (!connection->busy && now >= connection->deadline) expired.push_back(connection.get());
    for (Connection* connection : expired) {
        // A kept-alive or preconnected socket that stays silent is ordinary; a request begun and not finished is not.
        if (!connection->idle && connection->filled > 0 && !connection->sender) log_.note(RefusalLog::Kind::requestTooSlow, now);
        close(*connection);
    }
}

// An interest of 0 means the socket is not in the epoll set. Going from 0 to readable adds it,
// readable to writable modifies it, and a change to 0 removes it.
void ConnectionGate::watch(Connection& connection, std::uint32_t events) {
    if (events == connection.interest) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = connection.fd;
    const int operation = connection.interest == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    ::epoll_ctl(epollFd_, operation, connection.fd, operation == EPOLL_CTL_DEL ? nullptr : &event);
    connection.interest = events;
}

// Undoes the counts and destroys the connection, so callers must not use the reference afterwards.
void ConnectionGate::close(Connection& connection) {
    watch(connection, 0);
    // Copied because the map erases by this number, and erasing destroys the object that holds it.
    const int fd = connection.fd;
    if (auto count = perAddress_.find(connection.address); count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
    if (auto open = inFlight_.find(connection.visitor); connection.inFlight && open != inFlight_.end() && --open->second == 0)
        inFlight_.erase(open);
    ::close(fd);
    connections_.erase(fd);
}

void ConnectionGate::closeAll() {
    {
        // The list points at connections about to be destroyed, so it is emptied first. Workers
        // must have finished with their connections by now.
        std::lock_guard lock(returnedMutex_);
        returned_.clear();
    }
    // Closed directly and not through close, which would erase from the map during the walk; the
    // counts are cleared as a whole below.
    for (auto& [fd, connection] : connections_) ::close(fd);
    connections_.clear();
    perAddress_.clear();
    inFlight_.clear();
    handedOn_.clear();
    heldBack_.clear();
}

}  // namespace vt::gallery::http
