// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/Response.h"

#include <algorithm>
#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace vt::gallery::http {

namespace {

// A small body goes out in one segment with the head; a larger one is not copied for that.
constexpr std::size_t bodyWithHead = 16 * 1024;
// What one sendfile call may hand the kernel; the socket takes less when it is slow.
constexpr std::size_t filePiece = 1u << 20;

// Statuses without a case of their own share a phrase by range: 206 goes out as "OK", 502 as
// "Error".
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

// The explicit length 3 keeps the NUL in the searched set, where a plain C string would end before
// it. A CR or LF inside a name or value would end the field early and turn the rest into further
// header lines.
bool fitsInAHeader(const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Bytes the socket took, 0 when it takes nothing now, -1 when it is broken.
ssize_t sendSome(int fd, const char* data, std::size_t size, bool more) {
    for (;;) {
        // The size must be above zero: sending nothing also returns 0, which callers read as a
        // full socket. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

}  // namespace

ResponseSender::ResponseSender(Response response, bool headOnly, bool keepAlive)
    : response_(std::move(response)), keepAlive_(keepAlive) {
    // A header that would split the head is a fault of ours; the client learns nothing of it.
    const bool headersSound = std::all_of(response_.headers.begin(), response_.headers.end(), [](const auto& field) {
        return fitsInAHeader(field.first) && fitsInAHeader(field.second);
    });
    if (!headersSound) {
        // Replacing the whole response drops its headers, body and stream together, leaving an
        // empty 500. This has to come before `body` and `length` are taken below.
        response_ = Response{};
        response_.status = 500;
        keepAlive_ = false;
    }
    // 304 and 204 carry no body and say nothing of its length.
    const bool bodyless = response_.status == 304 || response_.status == 204 || response_.status < 200;
    const std::string& body = response_.sharedBody ? *response_.sharedBody : response_.body;
    // Computed for a HEAD request too, so its Content-Length is the one the same GET would have.
    const std::uint64_t length = response_.stream ? response_.streamLength : body.size();
    head_.reserve(256);
    head_ += "HTTP/1.1 ";
    head_ += std::to_string(response_.status);
    head_ += ' ';
    head_ += reason(response_.status);
    head_ += "\r\n";
    for (const auto& [name, value] : response_.headers) {
        head_ += name;
        head_ += ": ";
        head_ += value;
        head_ += "\r\n";
    }
    if (!bodyless) {
        head_ += "Content-Length: ";
        head_ += std::to_string(length);
        head_ += "\r\n";
    }
    head_ += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (headOnly || bodyless) return;
    // A body of 16384 bytes joins the head and leaves bodyLength_ at 0, so send() is done once the
    // head is out. One of 16385 bytes stays where it is for sendBody().
    if (!response_.stream && body.size() <= bodyWithHead) {
        head_ += body;
        return;
    }
    bodyLength_ = length;
}

// May be called again after wouldBlock, or after needPiece and a fetchPiece(): the sent counters
// keep the position between calls.
ResponseSender::Step ResponseSender::send(int fd) {
    while (headSent_ < head_.size()) {
        // With a body to follow, MSG_MORE lets the kernel hold back a partly filled segment and
        // complete it with body bytes.
        const ssize_t sent = sendSome(fd, head_.data() + headSent_, head_.size() - headSent_, bodyLength_ > 0);
        if (sent < 0) return Step::failed;
        if (sent == 0) return Step::wouldBlock;
        headSent_ += static_cast<std::size_t>(sent);
    }
    if (bodySent_ == bodyLength_) return Step::done;
    return sendBody(fd);
}

ResponseSender::Step ResponseSender::sendBody(int fd) {
    while (bodySent_ < bodyLength_) {
        const std::uint64_t left = bodyLength_ - bodySent_;
        ssize_t sent;
        if (response_.stream && response_.streamFile >= 0) {
            // sendfile advances this local offset and not the file's own position, so bodySent_
            // alone says where the next call resumes.
            off_t offset = static_cast<off_t>(bodySent_);
            sent = ::sendfile(fd, response_.streamFile, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, filePiece)));
            // A file shorter than its length ends the connection.
            if (sent == 0) return Step::failed;
            // sendfile has no counterpart to MSG_DONTWAIT, so the socket itself must be
            // non-blocking for a full one to end up here with EAGAIN.
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return Step::failed;
                sent = 0;
            }
        } else if (response_.stream) {
            // Both are 0 at first, so a streamed body asks for a piece before any of it is sent.
            if (pieceSent_ == piece_.size()) return Step::needPiece;
            // With 100 bytes left, a 40-byte piece sets MSG_MORE and a 100-byte one does not.
            sent = sendSome(fd, piece_.data() + pieceSent_, piece_.size() - pieceSent_, piece_.size() - pieceSent_ < left);
            if (sent > 0) pieceSent_ += static_cast<std::size_t>(sent);
        } else {
            const std::string& body = response_.sharedBody ? *response_.sharedBody : response_.body;
            sent = sendSome(fd, body.data() + bodySent_, static_cast<std::size_t>(left), false);
        }
        if (sent < 0) return Step::failed;
        if (sent == 0) return Step::wouldBlock;
        bodySent_ += static_cast<std::uint64_t>(sent);
    }
    return Step::done;
}

// Call it only after needPiece: it discards the old piece, and bodySent_ is the offset of the next
// one only once that piece is fully sent.
bool ResponseSender::fetchPiece() {
    piece_.clear();
    pieceSent_ = 0;
    // An empty piece counts as failure, since send() would only answer needPiece again.
    if (!response_.stream(bodySent_, piece_) || piece_.empty()) return false;
    // With 10 bytes left, a 32-byte piece is cut to 10. Otherwise bytes beyond Content-Length
    // would go out and `left` would wrap around.
    if (piece_.size() > bodyLength_ - bodySent_) piece_.resize(static_cast<std::size_t>(bodyLength_ - bodySent_));
    return true;
}

}  // namespace vt::gallery::http
