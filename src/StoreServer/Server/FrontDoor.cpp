// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Server/FrontDoor.h"

#include "StoreServer/Server/Http2Inspector.h"
#include "StoreServer/Server/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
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
#include <sys/stat.h>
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
    bool overTcp = true;  // TLS, counted per address, and closed without a signed-in call in time
    // The client's TLS, from its first byte on.
    SSL* tls = nullptr;
    bool handshaken = false;
    bool handshakeWantsWrite = false;
    bool readWantsWrite = false;  // TLS must send before it can read on
    bool writeWantsRead = false;  // or read before it can send on
    bool tlsBroken = false;       // what was read before the failure is passed on first
    std::unique_ptr<Http2Inspector> frames;  // once joined
    platform::AddressKey holder;
    std::string peer;  // the service's name for it, once joined
    std::shared_ptr<RelayedConnections::Connection> relayed;
    Clock::time_point signInBy;
    Clock::time_point handshakeBy = Clock::time_point::max();
    Clock::time_point closeBy = Clock::time_point::max();
};

struct FrontDoor::Impl {
    using Link = FrontDoorLink;

    Settings settings;
    std::shared_ptr<RelayedConnections> relayed;
    std::shared_ptr<TlsContext> tls;
    std::vector<std::string> addresses;
    std::vector<int> listeners;
    std::vector<bool> listenerOverTcp;
    std::vector<std::string> unixPaths;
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
    std::vector<char> staged;  // a chunk as it goes on, with the frames put in

    ~Impl() {
        for (auto& [id, link] : links) release(*link);
        for (int fd : listeners) closeQuietly(fd);
        for (const auto& path : unixPaths) ::unlink(path.c_str());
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
            auto bound = isUnixAddress(address) ? bindUnix(address) : bindAddress(address);
            if (!bound) return bound.error();
            addresses.push_back(*bound);
        }
        return {};
    }

    void listen(int fd, bool overTcp) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = listenerFlag | listeners.size();
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        listeners.push_back(fd);
        listenerOverTcp.push_back(overTcp);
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
            listen(fd, true);
        }
        if (boundPort == 0) return Error{EADDRNOTAVAIL, "cannot listen on " + address};
        return address.substr(0, address.rfind(':')) + ":" + std::to_string(boundPort);
    }

    // A socket for the server's user and group (0660), in place of one a server before left.
    Result<std::string> bindUnix(const std::string& address) {
        const std::string path = address.substr(std::strlen("unix:"));
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof where.sun_path) return Error{ENAMETOOLONG, "cannot listen on " + address};
        std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return Error::fromErrno(errno, "cannot listen on " + address);
        const mode_t previous = ::umask(0117);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
        const int err = errno;
        ::umask(previous);
        if (!bound || ::listen(fd, SOMAXCONN) != 0) {
            const int failed = bound ? errno : err;
            ::close(fd);
            return Error::fromErrno(failed, "cannot listen on " + address);
        }
        unixPaths.push_back(path);
        listen(fd, false);
        return address;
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
                    acceptAll(tag & ~listenerFlag, now);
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

    void acceptAll(std::size_t index, Clock::time_point now) {
        const int listener = listeners[index];
        const bool overTcp = listenerOverTcp[index];
        for (int i = 0; i < acceptsPerWake; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting(now);
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            // The same machine's clients are not counted by address (they all have the one).
            platform::AddressKey holder;
            if (overTcp) {
                holder = platform::AddressKey::of(address).holder();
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
            }
            auto link = std::make_unique<Link>();
            link->id = nextLink++;
            link->fd[clientSide] = fd;
            link->overTcp = overTcp;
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
        link.frames = std::make_unique<Http2Inspector>(Http2Inspector::Limits{
            settings.largestMessage, 2 * settings.streamsPerConnection, Http2Inspector::Limits{}.headerBlockBytes});
        sockaddr_un service{};
        service.sun_family = AF_UNIX;
        const std::string path = settings.serviceSocket.string();
        std::memcpy(service.sun_path, path.c_str(), std::min(path.size() + 1, sizeof service.sun_path));
        // A Unix socket connects at once, or (its backlog full) not at all.
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&service), sizeof service) == 0;
    }

    void handle(Link& link, int side, std::uint32_t events, Clock::time_point now) {
        if (events & EPOLLERR) return close(link);
        if (side == clientSide && link.overTcp && !link.handshaken) {
            if (!link.tls) link.handshakeBy = now + settings.handshake;
            if (!handshake(link)) return close(link);
            if (!link.handshaken) return watch(link, now);
            // Its first request may have come with its last handshake message.
            events |= EPOLLIN;
        }
        const bool tlsClient = side == clientSide && link.tls;
        const bool canSend = (events & EPOLLOUT) || (tlsClient && link.writeWantsRead && (events & EPOLLIN));
        const bool canRead = (events & (EPOLLIN | EPOLLHUP)) || (tlsClient && link.readWantsWrite && (events & EPOLLOUT));
        if (canSend && !flush(link, side, now)) return close(link);
        if (canRead && !relay(link, side, now)) return close(link);
        if (!takeDecrypted(link, now)) return close(link);
        if (finished(link)) return close(link);
        watch(link, now);
    }

    // TLS begins at the client's first byte; false when it failed (an untrusted certificate,
    // not TLS, no HTTP/2).
    bool handshake(Link& link) {
        if (!link.tls && !(link.tls = tls->accept(link.fd[clientSide]))) return false;
        link.handshakeWantsWrite = false;
        ERR_clear_error();
        const int done = SSL_do_handshake(link.tls);
        if (done == 1) {
            link.handshaken = true;
            return true;
        }
        switch (SSL_get_error(link.tls, done)) {
        case SSL_ERROR_WANT_READ: return true;
        case SSL_ERROR_WANT_WRITE: link.handshakeWantsWrite = true; return true;
        default: ERR_clear_error(); return false;
        }
    }

    // Reads what `from` sent (plaintext) into scratch: how much, 0 at its end, -1 when nothing
    // is there now, -2 when the link is done for.
    ssize_t receive(Link& link, int from) {
        if (from == serviceSide || !link.tls) {
            const ssize_t got = ::recv(link.fd[from], scratch.data(), scratch.size(), 0);
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
            return got;
        }
        if (link.tlsBroken) return -2;
        link.readWantsWrite = false;
        std::size_t got = 0;
        // Records until the chunk is full or the socket has no more.
        while (got < scratch.size()) {
            ERR_clear_error();
            const int read = SSL_read(link.tls, scratch.data() + got, static_cast<int>(scratch.size() - got));
            if (read > 0) {
                got += static_cast<std::size_t>(read);
                continue;
            }
            const int error = SSL_get_error(link.tls, read);
            if (error == SSL_ERROR_WANT_READ) break;
            if (error == SSL_ERROR_WANT_WRITE) {
                link.readWantsWrite = true;
                break;
            }
            if (error == SSL_ERROR_ZERO_RETURN) return static_cast<ssize_t>(got);  // its end comes again on the next read
            ERR_clear_error();
            link.tlsBroken = true;
            return got > 0 ? static_cast<ssize_t>(got) : -2;
        }
        return got > 0 ? static_cast<ssize_t>(got) : -1;
    }

    // Sends to `to`: how much it took (0: nothing now), or -1 when the link is done for.
    ssize_t transmit(Link& link, int to, const char* data, std::size_t size) {
        if (to == serviceSide || !link.tls) {
            const ssize_t took = ::send(link.fd[to], data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (took < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
            return took;
        }
        if (link.tlsBroken) return -1;
        link.writeWantsRead = false;
        ERR_clear_error();
        const int took = SSL_write(link.tls, data, static_cast<int>(std::min<std::size_t>(size, chunkBytes)));
        if (took > 0) return took;
        const int error = SSL_get_error(link.tls, took);
        if (error == SSL_ERROR_WANT_WRITE) return 0;
        if (error == SSL_ERROR_WANT_READ) {
            link.writeWantsRead = true;
            return 0;
        }
        ERR_clear_error();
        return -1;
    }

    // Sends as much of `data` as `to` takes now: how much, or -1 when the link is done for.
    ssize_t transmitAll(Link& link, int to, const char* data, std::size_t size) {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t took = transmit(link, to, data + sent, size - sent);
            if (took < 0) return -1;
            if (took == 0) break;
            sent += static_cast<std::size_t>(took);
        }
        return static_cast<ssize_t>(sent);
    }

    // Once a side's end and all it sent before have reached the other side, that side is told.
    void passEnd(Link& link, int to, Clock::time_point now) {
        const int from = other(to);
        if (!link.ended[from] || link.toldEnd[from] || !link.pending[to].empty() || link.fd[to] < 0) return;
        if (to == clientSide && link.tls && link.handshaken && !link.tlsBroken) {
            ERR_clear_error();
            (void)SSL_shutdown(link.tls);  // its close_notify, if the socket takes it now
            ERR_clear_error();
        }
        ::shutdown(link.fd[to], SHUT_WR);
        link.toldEnd[from] = true;
        link.closeBy = std::min(link.closeBy, now + closingGrace);
    }

    // Reads what `from` sent and passes it on; false when the link is done for.
    bool relay(Link& link, int from, Clock::time_point now) {
        const int to = other(from);
        if (link.ended[from] || !link.pending[to].empty()) return true;
        const ssize_t got = receive(link, from);
        if (got == -1) return true;
        if (got < 0) return false;
        if (got == 0) {
            link.ended[from] = true;
            passEnd(link, to, now);
            return true;
        }
        if (link.fd[serviceSide] < 0 && !join(link)) return false;
        staged.clear();
        const std::size_t size = static_cast<std::size_t>(got);
        // A client that breaks what the service takes loses its connection, and nothing else.
        if (!(from == clientSide ? link.frames->fromClient(scratch.data(), size, staged)
                                 : link.frames->fromService(scratch.data(), size, staged)))
            return false;
        const ssize_t sent = transmitAll(link, to, staged.data(), staged.size());
        if (sent < 0) return false;
        if (static_cast<std::size_t>(sent) < staged.size()) {
            link.pending[to].assign(staged.begin() + sent, staged.end());
            link.pendingSent[to] = 0;
        }
        // A stream refused just now: its client is told as soon as the service's frames allow.
        if (from == clientSide && link.frames->takeOwedToClient(link.pending[clientSide])) return flush(link, clientSide, now);
        return true;
    }

    // Sends what waits for `to`; false when the link is done for.
    bool flush(Link& link, int to, Clock::time_point now) {
        auto& pending = link.pending[to];
        if (pending.empty()) return true;
        std::size_t& sent = link.pendingSent[to];
        const ssize_t took = transmitAll(link, to, pending.data() + sent, pending.size() - sent);
        if (took < 0) return false;
        sent += static_cast<std::size_t>(took);
        if (sent == pending.size()) {
            // An idle link keeps no buffer.
            std::vector<char>().swap(pending);
            sent = 0;
            passEnd(link, to, now);
        }
        return true;
    }

    // TLS may hold plaintext it has already taken off the socket, of which epoll says nothing.
    bool takeDecrypted(Link& link, Clock::time_point now) {
        while (link.tls && !link.tlsBroken && link.handshaken && SSL_pending(link.tls) > 0 && readable(link, clientSide, now)) {
            if (!relay(link, clientSide, now)) return false;
        }
        return true;
    }

    // A side is read only when what it sent last has been taken by the other, and a client only
    // while its device is within its calls a second.
    static bool readable(const Link& link, int side, Clock::time_point now) {
        const bool quiet = side == clientSide && link.relayed && link.relayed->quiet(now);
        return !link.ended[side] && link.pending[other(side)].empty() && !quiet;
    }

    static bool finished(const Link& link) {
        return link.ended[clientSide] && (link.ended[serviceSide] || link.fd[serviceSide] < 0) && link.pending[clientSide].empty() &&
               link.pending[serviceSide].empty();
    }

    void watch(Link& link, Clock::time_point now) {
        for (int side : {clientSide, serviceSide}) {
            if (link.fd[side] < 0) continue;
            std::uint32_t events = 0;
            if (side == clientSide && link.overTcp && !link.handshaken) {
                events = link.handshakeWantsWrite ? EPOLLOUT : EPOLLIN;
            } else {
                const bool tlsClient = side == clientSide && link.tls;
                const bool reading = readable(link, side, now);
                const bool sending = !link.pending[side].empty();
                if (reading || (tlsClient && link.writeWantsRead && sending)) events |= EPOLLIN;
                if (sending || (tlsClient && link.readWantsWrite && reading)) events |= EPOLLOUT;
            }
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
            // The same machine's clients need only have begun in time.
            const bool due = link->overTcp ? !signedIn : link->fd[serviceSide] < 0;
            if ((due && now >= link->signInBy) || now >= link->closeBy || (!link->handshaken && now >= link->handshakeBy))
                expired.push_back(link.get());
            // A quiet client is read again once its time is over, beginning with what TLS took
            // off its socket before: epoll would not tell of that.
            else if (!takeDecrypted(*link, now)) expired.push_back(link.get());
            else watch(*link, now);
        }
        for (Link* link : expired) close(*link);
    }

    // Closes the link's sockets and forgets it.
    void close(Link& link) {
        release(link);
        links.erase(link.id);
    }

    void release(Link& link) {
        if (link.tls) SSL_free(link.tls);
        link.tls = nullptr;
        for (int& fd : link.fd) {
            if (fd < 0) continue;
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            fd = -1;
        }
        if (!link.peer.empty()) relayed->remove(link.peer);
        if (!link.overTcp) return;
        if (auto held = perHolder.find(link.holder); held != perHolder.end() && --held->second == 0) perHolder.erase(held);
    }
};

FrontDoor::FrontDoor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool FrontDoor::isUnixAddress(const std::string& address) { return address.rfind("unix:", 0) == 0; }

FrontDoor::~FrontDoor() { stop(); }

Result<std::unique_ptr<FrontDoor>> FrontDoor::bind(Settings settings, std::shared_ptr<RelayedConnections> relayed) {
    if (settings.serviceSocket.string().size() >= sizeof(sockaddr_un::sun_path))
        return Error{ENAMETOOLONG, "the path of the internal socket is too long: " + settings.serviceSocket.string()};
    auto impl = std::make_unique<Impl>();
    impl->settings = std::move(settings);
    impl->relayed = std::move(relayed);
    if (!std::all_of(impl->settings.addresses.begin(), impl->settings.addresses.end(), &FrontDoor::isUnixAddress)) {
        auto tls = TlsContext::load(impl->settings.certificate, impl->settings.key);
        if (!tls) return tls.error();
        impl->tls = std::move(*tls);
    }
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
