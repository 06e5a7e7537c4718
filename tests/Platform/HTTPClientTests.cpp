// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Network/HTTPClient.h"

#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vt;
using namespace vt::platform;

namespace {

// tolower needs the cast: a negative char is outside its range. The length does not change, so
// positions found in the result fit the original too.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A one-thread HTTP server on 127.0.0.1 that answers each connection, in turn, with the
// next canned response ("{port}" in it stands for its own port), and keeps the raw
// requests it read.
class CannedServer {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reports. The
    // socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns and waits in the backlog until accepted.
    explicit CannedServer(std::vector<std::string> responses) : responses_(std::move(responses)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(addr.sin_port);
        // Started last, because serve reads the listener and the port without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);  // wakes a server still waiting for a client
        // Joining comes before the closes, so the thread cannot poll or accept on a descriptor
        // that is already closed.
        thread_.join();
        ::close(listener_);
        ::close(stop_);
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The requests read so far (each is recorded before its response goes out).
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Each pass serves one connection: fill in the port, wait for a client, store its request,
    // send the answer and close. The thread ends once the answers are used up; with one left over
    // it waits for a further client until the destructor wakes it or the time runs out.
    void serve() {
        for (std::string response : responses_) {
            // Only the first {port} is replaced, and 6 is its length. The loop works on a copy, so
            // responses_ stays as given.
            if (auto at = response.find("{port}"); at != std::string::npos)
                response.replace(at, 6, std::to_string(port_));
            pollfd p[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            // The stop signal wins even when a client is waiting too.
            if (::poll(p, 2, 10000) <= 0 || p[1].revents) return;  // bounded: a client that never comes
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            {
                std::string request = readRequest(fd);
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            std::size_t sent = 0;
            while (sent < response.size()) {
                // send may take just part of the response, hence the loop. MSG_NOSIGNAL turns a
                // write to a client that has gone into an error, where SIGPIPE would end the test
                // process; a client that gives up at its body cap can cause that.
                const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }

    // Reads until the header's blank line shows how long the request is, then until that many
    // bytes are there. If the client closes or stays silent for ten seconds, what has arrived so
    // far is returned.
    static std::string readRequest(int fd) {
        std::string data;
        char buffer[4096];
        std::optional<std::size_t> total;
        while (!total || data.size() < *total) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            const auto end = data.find("\r\n\r\n");
            if (!total && end != std::string::npos) {
                std::size_t length = 0;
                const std::string head = lower(data.substr(0, end));
                // The newline ties the match to the start of a line. The 16 characters skipped are
                // the newline, the 14 of the name and the colon; stoul passes over the space after
                // them. A 70000-byte PUT thus gives end + 4 + 70000, and a request without the
                // header ends at its blank line.
                if (auto at = head.find("\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 16));
                total = end + 4 + length;
            }
        }
        return data;
    }

    std::vector<std::string> responses_;
    std::mutex mutex_;
    // Written by the server thread and copied out by the test thread, both under mutex_.
    std::vector<std::string> requests_;
    int stop_ = ::eventfd(0, 0);
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(HTTPClient, GetReturnsStatusLowerCasedHeadersAndBody) {
    // X-Thing comes twice, in different case and with stray spaces: both must land under one key,
    // trimmed and joined in order as "A, B".
    CannedServer server({"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nX-Thing: A\r\n"
                         "x-thing:  B \r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"});
    HTTPRequest request;
    request.url = server.url("/path?q=1");
    request.headers["X-Token"] = "abc";
    auto result = HTTPClient::perform(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, 404);  // an HTTP error status is a response, not a failure
    EXPECT_EQ(result->headers.at("content-type"), "text/plain");
    EXPECT_EQ(result->headers.at("x-thing"), "A, B");
    EXPECT_EQ(result->body, "hello");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 can match at the start alone, so this tests a prefix.
    EXPECT_EQ(requests[0].rfind("GET /path?q=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nX-Token: abc\r\n"), std::string::npos);
}

TEST(HTTPClient, MethodsAndBodiesAreSent) {
    struct Case {
        const char* method;
        std::string body;
    };
    // The 70000 bytes take the server many reads of up to 4096 each, and the last case checks that
    // a POST with an empty body still completes.
    for (const Case& c : {Case{"POST", "{\"a\":1}"}, Case{"PUT", std::string(70000, 'x')}, Case{"DELETE", ""},
                          Case{"POST", ""}}) {
        SCOPED_TRACE(c.method);
        CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"});
        HTTPRequest request;
        request.method = c.method;
        request.url = server.url("/upload");
        request.body = c.body;
        request.headers["Content-Type"] = "application/json";
        auto result = HTTPClient::perform(request);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->body, "ok");

        const std::string seen = server.requests().at(0);
        EXPECT_EQ(seen.rfind(std::string(c.method) + " /upload HTTP/1.1\r\n", 0), 0u) << seen.substr(0, 200);
        EXPECT_EQ(seen.substr(seen.find("\r\n\r\n") + 4), c.body);
        // With Expect: 100-continue curl would hold the body back for an interim answer, which
        // this server does not send.
        EXPECT_EQ(seen.find("Expect:"), std::string::npos);
    }
}

TEST(HTTPClient, FollowsRedirectsOnlyWithinTheScheme) {
    {
        // The server closes after each answer, so the followed redirect arrives as a new
        // connection and gets the second one. The relative Location leads back to the same server.
        CannedServer server({"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone"});
        HTTPRequest request;
        request.url = server.url("/start");
        auto result = HTTPClient::perform(request);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "done");
        EXPECT_EQ(result->headers.count("location"), 0u);  // only the final response's headers
        EXPECT_EQ(server.requests().size(), 2u);
    }
    {
        // Switched off: the redirect itself is the answer, and nothing more is requested.
        CannedServer server({"HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone"});
        HTTPRequest request;
        request.url = server.url("/start");
        request.followRedirects = false;
        auto result = HTTPClient::perform(request);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->status, 302);
        EXPECT_EQ(result->headers.at("location"), "/final");
        EXPECT_EQ(server.requests().size(), 1u);
    }
    // Refused because of the scheme, before any attempt to reach the target.
    for (const std::string scheme : {"file", "ftp", "https"}) {
        SCOPED_TRACE(scheme);
        // The second answer is for a client that wrongly follows (it is not TLS, so it fails fast).
        const std::string location = scheme == "file" ? "file:///etc/hostname" : scheme + "://127.0.0.1:{port}/x";
        // For ftp and https the target is this server itself, at the port filled in by serve, so
        // following the redirect would not leave the machine.
        CannedServer server({"HTTP/1.1 301 Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n",
                             "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
        HTTPRequest request;
        request.url = server.url();
        auto result = HTTPClient::perform(request);
        ASSERT_FALSE(result.ok());
        // The refused scheme must appear in quotes, which tells this refusal from a failed
        // connection.
        EXPECT_NE(result.error().message.find('"' + scheme + '"'), std::string::npos) << result.error().message;
    }
}

TEST(HTTPClient, TransportFailuresAreErrorsWithCurlsMessage) {
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        // Binding without listening holds a free port just long enough to learn its number; after
        // the close a connection to it is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::close(fd);
    }
    HTTPRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.timeoutSeconds = 5;
    auto refused = HTTPClient::perform(request);
    ASSERT_FALSE(refused.ok());
    // Leaves out the first letter to match both Connect and connect.
    EXPECT_NE(refused.error().message.find("onnect"), std::string::npos) << refused.error().message;

    // The scheme limit holds for the requested address too, not just for a redirect.
    request.url = "file:///etc/hostname";
    auto local = HTTPClient::perform(request);
    EXPECT_FALSE(local.ok());
}

TEST(HTTPClient, PerformAsyncCallsBackOnTheCallbackQueue) {
    CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nyes"});
    HTTPRequest request;
    request.url = server.url();
    // Empty means the callback has not run yet, which keeps that case apart from a failed request.
    std::optional<Result<HTTPResponse>> received;
    bool onMainThread = false;
    HTTPClient::performAsync(request, DispatchQueue::serial("test.http"), DispatchQueue::main(),
                             [&](Result<HTTPResponse> r) {
                                 onMainThread = MainQueue::isMainThread();
                                 received = std::move(r);
                             });
    // Bounded, so a callback that does not come fails the assertion below rather than hanging the
    // test.
    for (int i = 0; i < 100 && !received; ++i) MainQueue::drain();
    ASSERT_TRUE(received.has_value());
    ASSERT_TRUE(received->ok());
    EXPECT_EQ((*received)->body, "yes");
    EXPECT_TRUE(onMainThread);
}

TEST(HTTPClient, ABodyOverTheCapFailsTheRequestWhetherOrNotItsLengthIsAnnounced) {
    const std::string body(5000, 'x');
    CannedServer server({
        "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + body,
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,  // read until the server closes
        "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + body,
    });
    HTTPRequest request;
    request.url = server.url("/big");
    request.maxBodyBytes = 4999;
    // The first answer announces 5000 bytes, the second ends with the connection. At a cap of 4999
    // both are one byte over and must give the same error code.
    for (int i = 0; i < 2; ++i) {
        auto result = HTTPClient::perform(request);
        ASSERT_FALSE(result.ok()) << i;
        EXPECT_EQ(result.error().code, static_cast<int>(CURLE_FILESIZE_EXCEEDED)) << i;
    }
    // The cap is inclusive: a body of exactly 5000 bytes passes.
    request.maxBodyBytes = 5000;
    auto exact = HTTPClient::perform(request);
    ASSERT_TRUE(exact.ok()) << exact.error().message;
    EXPECT_EQ(exact->body.size(), 5000u);
}
