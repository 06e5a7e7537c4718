// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SlowLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vt::bench {

namespace {

// Relays TCP connections on the loopback address to a Unix socket at a limited rate. One thread
// accepts; each connection gets two pumps, one per direction, which read a piece, wait for the
// time their Bucket names and send it on. All connections share the two buckets, so the rate holds
// for their sum in each direction. The destructor depends on its order: stop accepting, wake and
// join the pumps, then close the sockets.
constexpr std::size_t pieceSize = 16 * 1024;

// send may take only part of the data, so it loops over the rest. MSG_NOSIGNAL turns a closed peer
// into a false result instead of a SIGPIPE that would end the benchmark.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int connectToServer(const std::filesystem::path& socketFile) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketFile.string();
    // A path as long as the field is refused too, as the terminating zero needs a byte.
    if (path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// freeAt_ is when the line has finished carrying everything accepted so far, and callers sleep
// until the time returned. At 1,048,576 bytes per second a full piece takes 15.625 ms: after an
// idle spell the first passes at once, and a second taken at the same instant is due 15.625 ms
// later. The mutex lets pumps of several connections queue up on one bucket.
std::chrono::steady_clock::time_point SlowLine::Bucket::take(std::size_t bytes) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    std::lock_guard lock(mutex_);
    // An idle line saves up no more than one piece: a burst never beats the rate by more.
    const auto burst = duration_cast<steady_clock::duration>(duration<double>(pieceSize / rate_));
    if (freeAt_ < now - burst) freeAt_ = now - burst;
    freeAt_ += duration_cast<steady_clock::duration>(duration<double>(static_cast<double>(bytes) / rate_));
    return freeAt_;
}

SlowLine::SlowLine(std::filesystem::path serverSocket, double bytesPerSecond)
    : serverSocket_(std::move(serverSocket)), up_(bytesPerSecond), down_(bytesPerSecond) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below writes it back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        // No acceptor thread is started in this case. The destructor copes with that by checking
        // joinable and each descriptor.
        failure_ = std::string("the slow line cannot listen: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

SlowLine::~SlowLine() {
    stopping_ = true;
    if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
    // Joined first, so that no further connection can add to sockets_ or pumps_ while they are
    // walked below.
    if (acceptor_.joinable()) acceptor_.join();
    {
        // Wakes the pumps out of their reads; each ends at its next look.
        std::lock_guard lock(connectionsMutex_);
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : pumps_) t.join();
    // Closed only after the joins: a number freed earlier could be reused for another file while a
    // pump still reads from it.
    for (int fd : sockets_) ::close(fd);
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void SlowLine::acceptLoop() {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stopping_) {
        // Waits without a timeout, so setting stopping_ alone would not end it; the byte written
        // to the wake pipe does.
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) return;
        if (!(watched[0].revents & POLLIN)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Each client gets a server connection of its own. If that fails, the client is closed and
        // the loop keeps listening.
        int server = connectToServer(serverSocket_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(connectionsMutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        pumps_.emplace_back([this, client, server] { pump(client, server, up_); });
        pumps_.emplace_back([this, client, server] { pump(server, client, down_); });
    }
}

void SlowLine::pump(int from, int to, Bucket& bucket) {
    std::vector<char> piece(pieceSize);
    while (!stopping_) {
        ssize_t n = ::recv(from, piece.data(), piece.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Sleeping before the send is what delays the data. Nothing is read meanwhile, so the
        // socket buffers fill up and the sender is slowed as well.
        std::this_thread::sleep_until(bucket.take(static_cast<std::size_t>(n)));
        if (!sendAll(to, piece.data(), static_cast<std::size_t>(n))) break;
    }
    // The other side sees the end, as it would of a line that closes.
    ::shutdown(to, SHUT_WR);
}

}  // namespace vt::bench
