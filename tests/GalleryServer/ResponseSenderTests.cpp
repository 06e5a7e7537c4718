// SPDX-License-Identifier: GPL-3.0-or-later
// The sender writes an answer a piece at a time as the socket takes it; here the other end of
// a socket pair with small buffers stands for a slow reader.
#include "GalleryServer/Http/Response.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::gallery::http {
namespace {

struct SocketPair {
    int server = -1;
    int client = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
        server = fds[0];
        client = fds[1];
        const int small = 4096;
        ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~SocketPair() {
        for (int fd : {server, client})
            if (fd >= 0) ::close(fd);
    }
    // What the client end has now.
    std::string drain() const {
        std::string all;
        char buffer[8192];
        ssize_t got;
        while ((got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
};

// Runs the sender to its end as a reactor would, reading the client end whenever it stalls.
std::string sendAll(ResponseSender& sender, const SocketPair& pair, int& piecesFetched) {
    std::string received;
    for (int turns = 0; turns < 100000; ++turns) {
        switch (sender.send(pair.server)) {
        case ResponseSender::Step::done: return received + pair.drain();
        case ResponseSender::Step::failed: return received + pair.drain() + "<failed>";
        case ResponseSender::Step::needPiece:
            ++piecesFetched;
            if (!sender.fetchPiece()) return received + "<no piece>";
            break;
        case ResponseSender::Step::wouldBlock: {
            pollfd readable{pair.client, POLLIN, 0};
            ::poll(&readable, 1, 1000);
            received += pair.drain();
            break;
        }
        }
    }
    return received + "<too many turns>";
}

TEST(ResponseSenderTest, AStreamedBodyGoesOutPieceByPieceThroughASlowSocket) {
    std::string body(300 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    Response response;
    response.headers = {{"Content-Type", "image/jpeg"}};
    response.streamLength = body.size();
    response.stream = [&body](std::uint64_t offset, std::string& piece) {
        piece = body.substr(static_cast<std::size_t>(offset), 64 * 1024);
        return true;
    };
    SocketPair pair;
    ASSERT_GE(pair.server, 0);
    ResponseSender sender(std::move(response), false, true);
    int pieces = 0;
    const std::string received = sendAll(sender, pair, pieces);
    const std::size_t headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(received.substr(0, headEnd + 4),
              "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 307200\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_TRUE(received.substr(headEnd + 4) == body) << received.size() - headEnd - 4 << " body bytes";
    // Only one piece is held at a time: five of 64 KiB for 300 KiB.
    EXPECT_EQ(pieces, 5);
}

TEST(ResponseSenderTest, AHeaderThatWouldSplitTheHeadBecomesAPlain500) {
    for (const char* value : {"\"a\"\r\nSet-Cookie: session=stolen", "\"a\"\nSet-Cookie: session=stolen", "\"a\"\rSet-Cookie: x"}) {
        SCOPED_TRACE(value);
        Response response;
        response.headers = {{"ETag", value}};
        response.body = "secret";
        SocketPair pair;
        ResponseSender sender(std::move(response), false, true);
        int pieces = 0;
        const std::string received = sendAll(sender, pair, pieces);
        EXPECT_EQ(received, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_FALSE(sender.keepAlive());
    }
}

}  // namespace
}  // namespace vt::gallery::http
