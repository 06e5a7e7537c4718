// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::bench {

// A slow line to a server on this machine: a relay that listens on a TCP port of 127.0.0.1 and
// passes each connection on to the server's Unix socket, with a thread per direction. Each
// direction carries at most `bytesPerSecond`, shared by all connections as on one line, paced
// by a token bucket whose burst is one read (16 KB).
class SlowLine {
public:
    SlowLine(std::filesystem::path serverSocket, double bytesPerSecond);
    ~SlowLine();
    SlowLine(const SlowLine&) = delete;
    SlowLine& operator=(const SlowLine&) = delete;

    // The port clients connect to; 0 when the relay could not listen (see failure()).
    int port() const { return port_; }
    const std::string& failure() const { return failure_; }

    // One direction of the line: hands out the time at which a piece may go on.
    class Bucket {
    public:
        explicit Bucket(double bytesPerSecond) : rate_(bytesPerSecond) {}
        // When `bytes` more have passed the line; the line is busy until then.
        std::chrono::steady_clock::time_point take(std::size_t bytes);

    private:
        std::mutex mutex_;
        double rate_;
        std::chrono::steady_clock::time_point freeAt_{};
    };

private:
    void acceptLoop();
    void pump(int from, int to, Bucket& bucket);

    std::filesystem::path serverSocket_;
    Bucket up_;
    Bucket down_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::string failure_;
    std::atomic<bool> stopping_{false};
    std::mutex connectionsMutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace vt::bench
