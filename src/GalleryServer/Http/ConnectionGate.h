// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/Http/RefusalLog.h"
#include "GalleryServer/Http/RequestHead.h"
#include "GalleryServer/Http/ServerLimits.h"
#include "Platform/Foundation/Result.h"

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vt::gallery::http {

// A client address as the kernel reported it (IPv4 as mapped IPv6).
struct AddressKey {
    std::array<unsigned char, 16> bytes{};
    bool operator==(const AddressKey&) const = default;
};

// One accepted socket and what has arrived of its current request.
struct Connection {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    AddressKey address;
    std::vector<char> buffer;  // [0, filled) read so far
    std::size_t filled = 0;
    std::size_t scanned = 0;     // how far the head's end was searched for
    std::size_t headEnd = 0;     // past the blank line, 0 while the head is incomplete
    std::size_t requestEnd = 0;  // past the body
    Clock::time_point deadline;
    bool idle = false;        // kept alive, no byte of a next request yet
    bool busy = false;        // a worker has it, or it waits for one
    bool registered = false;  // in the reactor's interest list
    int refusedWith = 0;      // the status answering a head that cannot be served
    RequestHead head;
};

// The front of the server: one thread that accepts, counts connections per address and in
// total, and reads request heads (and the small bodies allowed) with an epoll reactor, each
// connection against a deadline for the whole request rather than per read. Only a complete
// request, or one to refuse with a status, is handed on; until it comes back with giveBack()
// the connection belongs to whoever took it.
class ConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    using Dispatch = std::function<void(Connection&)>;

    ConnectionGate(const ServerLimits& limits, Dispatch dispatch, RefusalLog::Sink log = {});
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds and listens on host:port (0: any free port); the port it got.
    Result<int> bind(const char* host, int port);
    // Runs the reactor until stop(); false when it cannot run (not bound).
    bool run();
    // From any thread.
    void stop();
    // From any thread: the response is written. The connection waits for its next request,
    // or is closed.
    void giveBack(Connection& connection, bool keepOpen);
    // After run() returned: ends the sockets that workers still write to, so they give up now.
    void shutDownBusy();
    // After run() returned and the workers are gone.
    void closeAll();

private:
    struct AddressHash {
        std::size_t operator()(const AddressKey& key) const noexcept;
    };

    void acceptAll(Clock::time_point now);
    void refuse(int fd, RefusalLog::Kind kind, Clock::time_point now);
    void readFrom(Connection& connection, Clock::time_point now);
    void advance(Connection& connection);
    void dispatch(Connection& connection);
    void handOn(Connection& connection);
    void takeBackReturned(Clock::time_point now);
    void sweep(Clock::time_point now);
    void close(Connection& connection);
    void watch(Connection& connection, bool on);

    ServerLimits limits_;
    Dispatch dispatch_;
    RefusalLog log_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool acceptPaused_ = false;
    Clock::time_point acceptResumes_{};
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::unordered_map<AddressKey, std::size_t, AddressHash> perAddress_;
    // Requests handed on per address, and those held back because their address has its share.
    std::unordered_map<AddressKey, std::size_t, AddressHash> handedOn_;
    std::deque<Connection*> heldBack_;

    std::mutex returnedMutex_;
    std::vector<std::pair<Connection*, bool>> returned_;
};

}  // namespace vt::gallery::http
