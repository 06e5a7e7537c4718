// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vt::gallery::http {

// One answer: a whole body, or one streamed in pieces.
struct Response {
    int status = 200;
    // Content-Type among them; Content-Length and Connection are the writer's.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body instead of `body`, shared with whoever keeps it.
    std::shared_ptr<const std::string> sharedBody;
    // When set, the body is `streamLength` bytes that `stream` hands out from `offset` on, a
    // piece at a time (false: it cannot, and the connection ends).
    std::uint64_t streamLength = 0;
    std::function<bool(std::uint64_t offset, std::string& piece)> stream;
    // When not -1, the streamed body is sent straight from this file (from offset 0), which
    // `stream`'s owner keeps open.
    int streamFile = -1;
};

// One response on its way out on a non-blocking socket, as much at a time as the socket
// takes, so that no thread waits on a slow reader. What it holds of the body at once is the
// head and one streamed piece; a shared or file body is sent from where it is. A HEAD answer
// stops after the head.
class ResponseSender {
public:
    enum class Step {
        done,       // all of it is written
        wouldBlock, // the socket takes nothing more now
        needPiece,  // call fetchPiece(), away from the thread that sends, then send() again
        failed      // the connection is no longer usable
    };

    ResponseSender(Response response, bool headOnly, bool keepAlive);
    ResponseSender(const ResponseSender&) = delete;
    ResponseSender& operator=(const ResponseSender&) = delete;

    Step send(int fd);
    // Reads the next piece of a streamed body; false when it cannot (the connection ends).
    bool fetchPiece();
    // Whether the connection may carry another request once this is done.
    bool keepAlive() const { return keepAlive_; }

private:
    Step sendBody(int fd);

    Response response_;
    bool keepAlive_;
    std::string head_;  // the head, and a small body with it
    std::size_t headSent_ = 0;
    std::uint64_t bodyLength_ = 0;  // what follows the head
    std::uint64_t bodySent_ = 0;
    std::string piece_;  // of a streamed body: [pieceSent_, size) is still to send
    std::size_t pieceSent_ = 0;
};

}  // namespace vt::gallery::http
