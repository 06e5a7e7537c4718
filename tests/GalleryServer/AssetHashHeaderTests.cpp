// SPDX-License-Identifier: GPL-3.0-or-later
// A record's asset hash is written by whoever published the record. The server must not put
// a hash that is no blob name into a response header, not even on a 304 that never opens it.
#include "GalleryServer/GalleryHTTPServer.h"
#include "GalleryServer/GalleryRequestHandler.h"

#include "Cloud/Values/Asset.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vt::gallery::test {
namespace {

// A gallery server is asked for an asset whose recorded hash contains line breaks, and the
// answer's head is searched for anything that came from it. OneRecordStore supplies the hash
// through a single Photo record, GalleryRequestHandler reads that store, and GalleryHTTPServer
// serves it on a loopback port. askOnce talks to it over a plain socket, so the head is checked as
// the bytes that were sent. The server listens on a second thread, which must be stopped and
// joined before the test ends.
constexpr const char* photoName = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// One public Photo record whose "image" asset carries the hash given.
class OneRecordStore final : public GalleryStore {
public:
    explicit OneRecordStore(std::string hash) : hash_(std::move(hash)) {}
    StoreResult<cloud::Record> fetch(cloud::Environment, const std::string& recordName) override {
        if (recordName != photoName) return cloud::CloudError(cloud::ErrorCode::unknownItem, "no such record");
        cloud::Record::Fields fields;
        fields.emplace("image", cloud::Asset::stored(hash_, 10));
        cloud::Record::ServerState state;
        state.creator = cloud::RecordID("alice");
        return cloud::Record::fromServer("Photo", cloud::RecordID(photoName), std::move(fields), std::move(state));
    }
    StoreResult<std::vector<cloud::Record>> referencing(cloud::Environment, const std::string&, const std::string&,
                                                        const std::string&) override {
        return std::vector<cloud::Record>{};
    }
    // No blob can be opened, so a request that gets this far cannot succeed either.
    StoreResult<std::unique_ptr<AssetReader>> openAsset(cloud::Environment, const std::string&) override {
        return cloud::CloudError(cloud::ErrorCode::unknownItem, "no blob");
    }

private:
    std::string hash_;
};

// The whole answer to one request on a fresh connection that asks the server to close it.
std::string askOnce(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A read that waits 5 seconds fails and ends the loop below, so a silent server yields a short
    // or empty answer instead of a hung test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // A failed connect or a partial send leaves the answer empty, which fails the caller's status
    // check.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

TEST(AssetHashHeaderTest, AHashThatIsNoBlobNameNeverReachesAHeader) {
    // Copied as it stands into a header, this would end that header after 0123 and add two more.
    const std::string injected = "0123\r\nSet-Cookie: session=stolen\r\nX-Injected: yes";
    auto handler = std::make_shared<GalleryRequestHandler>(std::make_shared<OneRecordStore>(injected), "http://127.0.0.1:8787");
    GalleryHTTPServer server(handler);
    // Port 0 lets the system pick a free port, and bind returns the one it chose.
    auto port = server.bind(0);
    ASSERT_TRUE(port);
    std::thread serving([&server] { server.listen(); });
    // The blank line that ends the head is left off, so that each condition can be added before
    // it.
    const std::string asset = std::string("GET /gallery/asset/") + photoName + "/image HTTP/1.1\r\nConnection: close\r\n";
    // The star matches any tag and the second value only the hash's first four characters; the
    // empty one makes the request unconditional.
    for (const char* condition : {"If-None-Match: *\r\n", "If-None-Match: \"0123\"\r\n", ""}) {
        SCOPED_TRACE(condition);
        const std::string answer = askOnce(*port, asset + condition + "\r\n");
        const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        // Searching backwards from position 0 tests the start only: any 4xx passes and a 304 does
        // not. The checks in this loop must not return early, since destroying the unjoined thread
        // would end the program.
        EXPECT_EQ(head.rfind("HTTP/1.1 4", 0), 0u) << head;
        EXPECT_EQ(head.find("Set-Cookie"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
        EXPECT_EQ(head.find("ETag"), std::string::npos) << head;
    }
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace vt::gallery::test
