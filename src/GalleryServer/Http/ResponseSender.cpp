// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/Response.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace vt::gallery::http {

namespace {

using Clock = std::chrono::steady_clock;

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return status < 400 ? "OK" : "Error";
    }
}

// Waits until the socket takes more, within the deadline.
bool waitWritable(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    return !(ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)));
}

// `length` bytes of `file` from its start; a file shorter than that ends the connection.
bool sendFile(int fd, int file, std::uint64_t length, Clock::time_point deadline) {
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < length) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - static_cast<std::uint64_t>(offset), 1u << 30));
        const ssize_t sent = ::sendfile(fd, file, &offset, piece);
        if (sent > 0) continue;
        if (sent == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitWritable(fd, deadline)) return false;
    }
    return true;
}

bool sendAll(int fd, const char* data, std::size_t size, bool more, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitWritable(fd, deadline)) return false;
    }
    return true;
}

}  // namespace

bool writeResponse(int fd, const Response& response, bool headOnly, bool keepAlive, Clock::time_point deadline) {
    // 304 and 204 carry no body and say nothing of its length.
    const bool bodyless = response.status == 304 || response.status == 204 || response.status < 200;
    const std::string& body = response.sharedBody ? *response.sharedBody : response.body;
    const std::uint64_t length = response.stream ? response.streamLength : body.size();
    // A small body goes out in one segment with the head; a large one is not copied for that.
    const bool bodyApart = response.stream || body.size() > 16 * 1024;
    std::string head;
    head.reserve(256 + (headOnly || bodyApart ? 0 : body.size()));
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += reason(response.status);
    head += "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!bodyless) {
        head += "Content-Length: ";
        head += std::to_string(length);
        head += "\r\n";
    }
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (headOnly || bodyless) return sendAll(fd, head.data(), head.size(), false, deadline);
    if (!response.stream) {
        if (bodyApart)
            return sendAll(fd, head.data(), head.size(), true, deadline) && sendAll(fd, body.data(), body.size(), false, deadline);
        head += body;
        return sendAll(fd, head.data(), head.size(), false, deadline);
    }
    if (!sendAll(fd, head.data(), head.size(), length > 0, deadline)) return false;
    if (response.streamFile >= 0) return sendFile(fd, response.streamFile, length, deadline);
    std::string piece;
    for (std::uint64_t offset = 0; offset < length;) {
        piece.clear();
        if (!response.stream(offset, piece) || piece.empty()) return false;
        if (piece.size() > length - offset) piece.resize(static_cast<std::size_t>(length - offset));
        offset += piece.size();
        if (!sendAll(fd, piece.data(), piece.size(), offset < length, deadline)) return false;
    }
    return true;
}

}  // namespace vt::gallery::http
