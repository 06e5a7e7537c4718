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

// Writes `response` on a non-blocking socket, all of it before `deadline` or not at all
// (false: the connection is no longer usable). A HEAD answer stops after the head.
bool writeResponse(int fd, const Response& response, bool headOnly, bool keepAlive, std::chrono::steady_clock::time_point deadline);

}  // namespace vt::gallery::http
