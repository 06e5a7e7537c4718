// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/Http/RefusalLog.h"
#include "GalleryServer/Http/RequestHead.h"
#include "GalleryServer/Http/Response.h"
#include "GalleryServer/Http/ServerLimits.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Network/AddressKey.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vt::gallery::http {

using platform::AddressKey;

// One accepted socket, what has arrived of its current request and what is sent of its answer.
struct Connection {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    AddressKey address;
    // Whose request it carries: the peer, or behind the trusted proxy the address it forwards.
    AddressKey visitor;
    std::vector<char> buffer;  // [0, filled) read so far
    std::size_t filled = 0;
    std::size_t scanned = 0;     // how far the head's end was searched for
    std::size_t headEnd = 0;     // past the blank line, 0 while the head is incomplete
    std::size_t requestEnd = 0;  // past the body
    Clock::time_point deadline;
    // Counts up as connections are accepted or answered: of two idle ones the lower goes first.
    std::uint64_t since = 0;
    bool idle = false;        // kept alive, no byte of a next request yet
    bool busy = false;        // a worker has it, or it waits for one
    bool fetching = false;    // busy reading the next piece of its answer's body
    bool inFlight = false;    // a request read and not yet answered in full
    std::uint32_t interest = 0;  // the events the reactor watches it for
    int refusedWith = 0;      // the status answering a head that cannot be served
    RequestHead head;
    // The answer being sent, set by the worker before it gives the connection back.
    std::unique_ptr<ResponseSender> sender;
};

// The front of the server: one thread that accepts, counts connections per address and in
// total, reads request heads (and the small bodies allowed), and sends the answers, all with
// an epoll reactor, so that a slow reader costs a socket and a bounded buffer but never a
// thread. A connection has a deadline for its whole request and one for its whole answer.
// Only a complete request, or one to refuse with a status, is handed on; until it comes back
// with giveBack() the connection belongs to whoever took it. When the table is full, the idle
// and the slow make room for a newcomer.
class ConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    // Answers a connection's request: sets its sender, then gives it back.
    using Dispatch = std::function<void(Connection&)>;
    // Runs a job away from the reactor (reading a piece of a streamed body).
    using Offload = std::function<void(std::function<void()>)>;

    ConnectionGate(const ServerLimits& limits, Dispatch dispatch, Offload offload, RefusalLog::Sink log = {});
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds and listens on host:port (0: any free port); the port it got.
    Result<int> bind(const char* host, int port);
    // Runs the reactor until stop(); false when it cannot run (not bound).
    bool run();
    // From any thread.
    void stop();
    // From any thread: the connection's answer is set (or its piece read; `usable` false when
    // it could not be), and the reactor sends it.
    void giveBack(Connection& connection, bool usable = true);
    // After run() returned and the workers are gone.
    void closeAll();

private:
    using AddressCounts = std::unordered_map<AddressKey, std::size_t, AddressKey::Hash>;

    void acceptAll(Clock::time_point now);
    void refuse(int fd, RefusalLog::Kind kind, Clock::time_point now);
    bool makeRoom(Clock::time_point now);
    void readFrom(Connection& connection, Clock::time_point now);
    void advance(Connection& connection);
    AddressKey visitorOf(const Connection& connection) const;
    void dispatch(Connection& connection);
    void handOn(Connection& connection);
    void takeBackReturned(Clock::time_point now);
    void send(Connection& connection, Clock::time_point now);
    void finish(Connection& connection, Clock::time_point now);
    void sweep(Clock::time_point now);
    void close(Connection& connection);
    void watch(Connection& connection, std::uint32_t events);

    ServerLimits limits_;
    std::optional<AddressKey> trustedProxy_;
    Dispatch dispatch_;
    Offload offload_;
    RefusalLog log_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::uint64_t nextSince_ = 0;
    bool acceptPaused_ = false;
    Clock::time_point acceptResumes_{};
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    AddressCounts perAddress_;
    // Requests read and not yet answered in full, per visitor.
    AddressCounts inFlight_;
    // Requests handed on per visitor, and those held back because their visitor has its share.
    AddressCounts handedOn_;
    std::deque<Connection*> heldBack_;

    std::mutex returnedMutex_;
    std::vector<std::pair<Connection*, bool>> returned_;
};

}  // namespace vt::gallery::http
