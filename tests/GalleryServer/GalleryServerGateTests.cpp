// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery server against clients that hold on: slow heads, too many connections from one
// address, broken and unwanted requests. The real program on port 0 over the embedded store.
#include "BackendServers.h"
#include "GalleryServerProcess.h"

#include "GalleryServer/GalleryServerOptions.h"
#include "GalleryServer/Http/RefusalLog.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vt::gallery::test {
namespace {

namespace fs = std::filesystem;
using cloud::Environment;
using cloud::test::EmbeddedServer;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A raw TCP connection to the server from `source` (any address of the loopback network).
class RawConnection {
public:
    // `receiveBuffer`: a small one makes a reader that stalls the server's writes soon.
    RawConnection(int port, const char* source = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Reads give up after 30 s, so a server that never answers fails the test instead of hanging
        // it; a busy machine's slow answer still comes well within that.
        timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    // Everything until the server closes (or 30 s pass without a byte).
    std::string readToEnd() {
        std::string all;
        char buffer[16384];
        ssize_t got;
        while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
    // Up to `count` bytes, as many as come before the server stops sending for 30 s.
    std::string readSome(std::size_t count) {
        std::string some(count, '\0');
        std::size_t got = 0;
        ssize_t n;
        while (got < count && (n = ::recv(fd_, some.data() + got, count - got, 0)) > 0) got += static_cast<std::size_t>(n);
        some.resize(got);
        return some;
    }
    // True once the server has closed its end (a read sees the end or a reset).
    bool closedByServer() {
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
};

class GalleryServerGateTest : public ::testing::Test {
protected:
    // The deadlines are far beyond the clients' patience, so that a worker or a place in the
    // table freed by a deadline cannot hide a server that waits on a client it should not.
    void start(const std::vector<std::string>& arguments = {}) {
        const std::string json = R"({"accountFolder": ")" + store.root().string() + R"("})";
        std::vector<std::string> options = {"--request-deadline-ms", "300000", "--send-deadline-ms", "300000"};
        options.insert(options.end(), arguments.begin(), arguments.end());
        process = std::make_unique<GalleryServerProcess>(home.path(), json, options);
        ASSERT_NE(process->port(), 0) << "the gallery server did not start";
    }

    PublishedGallery publish() {
        auto publisher = store.open("alice", Environment::production);
        EXPECT_TRUE(publisher);
        auto published = publisher ? publishGallery(*publisher, work.path(), "Alps", {{"a.jpg", {255, 0, 0}, 0}}) : std::nullopt;
        EXPECT_TRUE(published);
        return published.value_or(PublishedGallery{});
    }

    // A public Photo record whose "image" is 16 MiB, far more than socket buffers hold; its name.
    std::string publishLargePhoto() {
        const std::string recordName = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
        largeImage = work.path() / "large.jpg";
        vt::test::writeFile(largeImage, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(16 << 20, 'x'));
        cloud::Record photo("Photo", cloud::RecordID(recordName));
        photo.set("image", cloud::Asset(largeImage));
        cloud::ModifyRequest save;
        save.recordsToSave = {photo};
        auto publisher = store.open("alice", Environment::production);
        if (!publisher || publisher->modifyRecords(cloud::DatabaseScope::publicScope, save).error) return {};
        return recordName;
    }

    // A reader from `source` that asks for the large photo's image and then reads nothing;
    // its small buffer soon stalls the server's writes.
    std::unique_ptr<RawConnection> stalledReader(const std::string& source, const std::string& recordName,
                                                 const std::string& fields = "") {
        auto connection = std::make_unique<RawConnection>(process->port(), source.c_str(), 4096);
        EXPECT_TRUE(connection->connected());
        EXPECT_TRUE(connection->send("GET /gallery/asset/" + recordName + "/image HTTP/1.1\r\n" + fields + "\r\n"));
        return connection;
    }

    // A visitor that gives up after 60 s: long enough for a busy machine, well before a
    // deadline of the server's would free a worker.
    std::unique_ptr<httplib::Client> visitor(const char* source = nullptr) {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", process->port());
        client->set_connection_timeout(60);
        client->set_read_timeout(60);
        if (source)
            client->set_socket_options([source](int fd) {
                sockaddr_in from{};
                from.sin_family = AF_INET;
                ::inet_pton(AF_INET, source, &from.sin_addr);
                ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            });
        return client;
    }

    EmbeddedServer store;
    vt::test::TempDir home;
    vt::test::TempDir work;
    std::unique_ptr<GalleryServerProcess> process;
    fs::path largeImage;
};

TEST_F(GalleryServerGateTest, VisitorsAreServedWhileSlowClientsTrickleTheirHeads) {
    start();
    const PublishedGallery gallery = publish();
    ASSERT_FALSE(gallery.photos.empty());
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawConnection>(process->port()));
        ASSERT_TRUE(slow.back()->connected());
    }
    // Each slow client sends its head a byte every 200 ms and never finishes it.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = "GET /gallery/?g=" + gallery.name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n";
        for (std::size_t at = 0; !done && at < head.size(); ++at) {
            for (auto& connection : slow) connection->send(head.substr(at, 1));
            for (int wait = 0; wait < 20 && !done; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Let every slow client hold a connection with part of a head in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto client = visitor();
    auto page = client->Get("/gallery/?g=" + gallery.name);
    auto thumb = client->Get("/gallery/asset/" + gallery.photos[0].recordName + "/thumb");
    done = true;
    trickle.join();
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Alps</h1>"), std::string::npos);
    ASSERT_TRUE(thumb) << httplib::to_string(thumb.error());
    EXPECT_EQ(thumb->status, 200);
    EXPECT_EQ(thumb->body, fileBytes(gallery.photos[0].thumb));
    // The slow clients were still waited on, not dropped to make room.
    for (auto& connection : slow) EXPECT_FALSE(connection->closedByServer());
}

// Readers that stop reading a large asset hold a worker each until the send deadline; one
// address gets only its share of the workers.
TEST_F(GalleryServerGateTest, ReadersThatStallALargeAssetHoldOnlyTheirAddresssShareOfWorkers) {
    start();
    const PublishedGallery gallery = publish();
    ASSERT_FALSE(gallery.photos.empty());
    const std::string recordName = publishLargePhoto();
    ASSERT_FALSE(recordName.empty());

    // More stalled readers than there are workers, all from one address.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 20; ++i) stalled.push_back(stalledReader("127.0.0.1", recordName));
    auto page = visitor("127.0.0.2")->Get("/gallery/?g=" + gallery.name);
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
}

// Readers from many addresses that take the start of a large image and then nothing more
// must not hold what a visitor needs: no worker waits on their sockets.
TEST_F(GalleryServerGateTest, TwoHundredStalledReadersOfALargeImageLeaveAVisitorServed) {
    start();
    const PublishedGallery gallery = publish();
    ASSERT_FALSE(gallery.photos.empty());
    const std::string large = publishLargePhoto();
    ASSERT_FALSE(large.empty());
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 200; ++i) readers.push_back(stalledReader("127.0.0." + std::to_string(10 + i / 20), large));
    EXPECT_EQ(readers.front()->readSome(12), "HTTP/1.1 200");
    auto client = visitor("127.0.0.2");
    auto page = client->Get("/gallery/?g=" + gallery.name);
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Alps</h1>"), std::string::npos);
    auto image = client->Get("/gallery/asset/" + large + "/image");
    ASSERT_TRUE(image) << httplib::to_string(image.error());
    EXPECT_EQ(image->status, 200);
    EXPECT_TRUE(image->body == fileBytes(largeImage)) << image->body.size() << " bytes";
    // The last reader is being answered too, not queued behind the others.
    EXPECT_EQ(readers.back()->readSome(12), "HTTP/1.1 200");
}

// 32 addresses each at their limit fill the whole table without a word; a new visitor takes
// the place of a silent one.
TEST_F(GalleryServerGateTest, AFullTableOfSilentSocketsMakesRoomForAVisitor) {
    start();
    const PublishedGallery gallery = publish();
    ASSERT_FALSE(gallery.photos.empty());
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 1024; ++i) {
        const std::string source = "127.0.0." + std::to_string(10 + i / 32);
        silent.push_back(std::make_unique<RawConnection>(process->port(), source.c_str()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // Connections are accepted in the order they came, so the visitor meets a full table.
    auto client = visitor("127.0.0.2");
    auto page = client->Get("/gallery/?g=" + gallery.name);
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Alps</h1>"), std::string::npos);
    auto thumb = client->Get("/gallery/asset/" + gallery.photos[0].recordName + "/thumb");
    ASSERT_TRUE(thumb) << httplib::to_string(thumb.error());
    EXPECT_EQ(thumb->status, 200);
    EXPECT_EQ(thumb->body, fileBytes(gallery.photos[0].thumb));
}

// Behind a reverse proxy every visitor arrives from the proxy's address; the per-address
// limits then count the address the proxy forwards, and only the proxy is believed.
TEST_F(GalleryServerGateTest, BehindATrustedProxyTheLimitsCountEachForwardedVisitor) {
    start({"--trusted-proxy", "127.0.0.9"});
    const PublishedGallery gallery = publish();
    const std::string large = publishLargePhoto();
    ASSERT_FALSE(large.empty());
    auto stalledDownload = [&](const char* source, const std::string& forwardedFor) {
        return stalledReader(source, large, "X-Forwarded-For: " + forwardedFor + "\r\n");
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    // 40 visitors' downloads through the proxy: more connections than one address may hold.
    for (int i = 0; i < 40; ++i) {
        held.push_back(stalledDownload("127.0.0.9", "198.51.100." + std::to_string(i)));
        ASSERT_EQ(held.back()->readSome(12), "HTTP/1.1 200") << "visitor " << i;
    }
    // One visitor behind it may have as many as one address, and no more; the part of the
    // header the visitor wrote itself is not believed.
    for (int i = 0; i < 32; ++i) {
        held.push_back(stalledDownload("127.0.0.9", "203.0.113.7"));
        ASSERT_EQ(held.back()->readSome(12), "HTTP/1.1 200") << "download " << i;
    }
    auto over = stalledDownload("127.0.0.9", "192.0.2.99, 203.0.113.7");
    EXPECT_EQ(over->readSome(12), "HTTP/1.1 503");
    // Another visitor's page still comes through the proxy.
    RawConnection page(process->port(), "127.0.0.9");
    ASSERT_TRUE(page.send("GET /gallery/?g=" + gallery.name + " HTTP/1.1\r\nX-Forwarded-For: 192.0.2.1\r\nConnection: close\r\n\r\n"));
    const std::string answer = page.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("<h1>Alps</h1>"), std::string::npos);
    // Any other peer is one visitor, whatever address its header names: naming the visitor
    // above, already at its limit, costs it nothing, and naming others gains it nothing.
    std::vector<std::unique_ptr<RawConnection>> direct;
    for (int i = 0; i < 32; ++i) direct.push_back(stalledDownload("127.0.0.5", i % 2 ? "203.0.113.7" : "198.51.100." + std::to_string(100 + i)));
    for (auto& download : direct) EXPECT_EQ(download->readSome(12), "HTTP/1.1 200");
    EXPECT_EQ(stalledDownload("127.0.0.5", "198.51.100.200")->readToEnd().rfind("HTTP/1.1 503 ", 0), 0u);
}

TEST_F(GalleryServerGateTest, TheConnectionOverThePerAddressLimitIsRefusedAndOthersAreStillServed) {
    start();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(std::make_unique<RawConnection>(process->port()));
        ASSERT_TRUE(held.back()->connected());
    }
    RawConnection extra(process->port());
    ASSERT_TRUE(extra.connected());
    // Refused at once, with a 503 and the connection closed, though it has sent nothing.
    EXPECT_EQ(extra.readToEnd().rfind("HTTP/1.1 503 ", 0), 0u);
    // Another address is served meanwhile...
    auto other = visitor("127.0.0.2")->Get("/gallery/gallery.css");
    ASSERT_TRUE(other) << httplib::to_string(other.error());
    EXPECT_EQ(other->status, 200);
    // ...and this one again once its connections are gone (closing them reaches the server a little later).
    held.clear();
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto again = visitor()->Get("/gallery/gallery.css");
        status = again ? again->status : 0;
    }
    EXPECT_EQ(status, 200);
}

// A full table takes a newcomer in place of the connection idle for longest.
TEST_F(GalleryServerGateTest, AllConnectionsTogetherAreCappedAndTheLongestIdleMakesRoom) {
    start({"--max-connections", "4"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const char* source : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        held.push_back(std::make_unique<RawConnection>(process->port(), source));
        ASSERT_TRUE(held.back()->connected());
    }
    // The first one was answered just now, so the second has been idle longest.
    ASSERT_TRUE(held[0]->send("GET /gallery/gallery.css HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(held[0]->readSome(17), "HTTP/1.1 200 OK\r\n");
    RawConnection extra(process->port(), "127.0.0.5");
    ASSERT_TRUE(extra.send("GET /gallery/gallery.css HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const std::string answer = extra.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 100);
    // It went without an answer; the others are still there.
    EXPECT_EQ(held[1]->readToEnd(), "");
    for (int i : {2, 3}) {
        ASSERT_TRUE(held[i]->send("GET /gallery/gallery.css HTTP/1.1\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(held[i]->readToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i;
    }
}

// The deadline covers the whole head, however steadily its bytes come.
TEST_F(GalleryServerGateTest, AHeadNotCompleteByTheDeadlineIsClosed) {
    start({"--request-deadline-ms", "300"});
    RawConnection slow(process->port());
    ASSERT_TRUE(slow.connected());
    const std::string head = "GET /gallery/gallery.css HTTP/1.1\r\n" + std::string(400, 'X');
    bool closed = false;
    for (std::size_t at = 0; at < head.size() && !closed; ++at) {
        closed = !slow.send(head.substr(at, 1)) || slow.closedByServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closed) << "a head trickled for 8 s was still read";
    // Closed without an answer: nothing was asked.
    EXPECT_EQ(slow.readToEnd(), "");
}

struct RawCase {
    const char* name;
    std::string request;
    const char* answerStart;
    const char* answerContains = "";
};

TEST_F(GalleryServerGateTest, RawRequestsGetTheirAnswers) {
    start();
    const RawCase cases[] = {
        {"a head over the size limit", "GET /gallery/ HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 ", "\r\n\r\nNot found\n"},
        {"a body over the limit", "POST /gallery/ HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", "HTTP/1.1 413 "},
        {"a chunked body", "POST /gallery/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 411 "},
        {"a broken request line", "GET /gallery/\r\n\r\n", "HTTP/1.1 400 ", "Content-Security-Policy: default-src 'self'\r\n"},
        {"an unknown method", "FOO /gallery/ HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 "},
        {"a method without a route", "POST /gallery/ HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", "HTTP/1.1 404 "},
        {"HEAD: the length without the body", "HEAD /gallery/gallery.css HTTP/1.0\r\n\r\n", "HTTP/1.1 200 ", "\r\nContent-Length: "},
        {"two requests in one write", "GET /nothing HTTP/1.1\r\n\r\nGET /gallery/gallery.css HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 ", "HTTP/1.1 200 OK\r\n"},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(process->port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request);
        const std::string answer = connection.readToEnd();
        EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(c.answerContains), std::string::npos) << answer.substr(0, 400);
        if (c.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(answer.substr(answer.find("\r\n\r\n")), "\r\n\r\n");
        }
    }
}

TEST(GalleryServerOptionsLimits, TheLimitsAreOptionsWithDefaults) {
    std::string error;
    const auto defaults = GalleryServerOptions::parse({}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->limits.requestDeadline, std::chrono::seconds(10));
    EXPECT_EQ(defaults->limits.keepAliveIdle, std::chrono::seconds(5));
    EXPECT_EQ(defaults->limits.connectionsPerAddress, 32u);
    EXPECT_EQ(defaults->limits.connections, 1024u);
    EXPECT_EQ(defaults->limits.backlog, SOMAXCONN);
    EXPECT_EQ(defaults->limits.workersPerAddress, 4u);
    const auto set = GalleryServerOptions::parse({"--request-deadline-ms", "250", "--keep-alive-idle-ms", "100", "--max-connections-per-address",
                                                  "3", "--max-connections", "7", "--backlog", "9", "--workers", "2", "--workers-per-address", "1"},
                                                 error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->limits.requestDeadline, std::chrono::milliseconds(250));
    EXPECT_EQ(set->limits.keepAliveIdle, std::chrono::milliseconds(100));
    EXPECT_EQ(set->limits.connectionsPerAddress, 3u);
    EXPECT_EQ(set->limits.connections, 7u);
    EXPECT_EQ(set->limits.backlog, 9);
    EXPECT_EQ(set->limits.workers, 2u);
    EXPECT_EQ(set->limits.workersPerAddress, 1u);
    const auto proxied = GalleryServerOptions::parse({"--trusted-proxy", "127.0.0.2"}, error);
    ASSERT_TRUE(proxied) << error;
    EXPECT_EQ(proxied->limits.trustedProxy, "127.0.0.2");
    EXPECT_EQ(defaults->limits.trustedProxy, "");
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--max-connections", "0"}, {"--workers", "x"}, {"--backlog"},
                                                {"--trusted-proxy", "proxy.example"}, {"--trusted-proxy"}})
        EXPECT_FALSE(GalleryServerOptions::parse(bad, error)) << bad[0];
}

// An attack refuses thousands of connections; the log gets a line per kind and interval.
TEST(RefusalLogTest, EachKindIsLoggedAtMostOncePerIntervalWithHowMany) {
    using Kind = http::RefusalLog::Kind;
    std::vector<std::string> lines;
    http::RefusalLog log(std::chrono::seconds(10), [&lines](std::string_view line) { lines.emplace_back(line); });
    const auto start = http::RefusalLog::Clock::now();
    for (int i = 0; i < 1000; ++i) log.note(Kind::overAddressLimit, start + std::chrono::milliseconds(i));
    log.note(Kind::overTotalLimit, start + std::chrono::seconds(1));
    log.note(Kind::overAddressLimit, start + std::chrono::seconds(11));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("1 connection over the per-address", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("1 connection over the total", 0), 0u) << lines[1];
    // The later line counts all that were held back since the one before.
    EXPECT_EQ(lines[2].rfind("1000 connections over the per-address", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace vt::gallery::test
