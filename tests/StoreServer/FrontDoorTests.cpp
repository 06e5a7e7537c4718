// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds per client address on the server's TCP addresses: connections from one address,
// and connections that have not signed in (TLS included) within the sign-in time. Clients of
// other loopback addresses (127.0.0.2 and up) play the other parties.
#include "AbuserProcess.h"
#include "LoopbackConnections.h"
#include "OrdinaryUser.h"
#include "ThrowAwayServer.h"
#include "abuser/RawHttp2Client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace vt::storeserver::test {
namespace {

using namespace std::chrono_literals;

// Waits (at most `guard`, a bound for a failing test only) for the server to close the connection.
bool closedByServer(int fd, std::chrono::milliseconds guard = 20s) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(guard.count())) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// gRPC connections from another loopback address: gRPC dials a port of this object, and each
// connection goes on to the server from `source` (what the server counts is the peer's address).
class FromAddress {
public:
    FromAddress(std::string source, int serverPort) : source_(std::move(source)), serverPort_(serverPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = loopback("127.0.0.1", 0);
        socklen_t length = sizeof any;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&any), &length);
        port_ = ntohs(any.sin_port);
        EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~FromAddress() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void run() {
        std::vector<std::pair<int, int>> pairs;  // (from gRPC, to the server)
        for (;;) {
            std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (auto [a, b] : pairs) {
                watched.push_back({a, POLLIN, 0});
                watched.push_back({b, POLLIN, 0});
            }
            ::poll(watched.data(), watched.size(), -1);
            if (watched[0].revents) break;
            // The pairs watched this round first; one accepted now is watched from the next.
            std::vector<std::pair<int, int>> open;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                auto [a, b] = pairs[i];
                bool ok = pass(watched[2 + 2 * i], b) && pass(watched[3 + 2 * i], a);
                if (ok) open.emplace_back(a, b);
                else for (int fd : {a, b}) ::close(fd);
            }
            if (watched[1].revents) {
                const int a = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int b = connectFrom(source_, serverPort_);
                if (a >= 0 && b >= 0) open.emplace_back(a, b);
                else for (int fd : {a, b}) if (fd >= 0) ::close(fd);
            }
            pairs = std::move(open);
        }
        for (auto [a, b] : pairs) for (int fd : {a, b}) ::close(fd);
    }
    static bool pass(const pollfd& from, int to) {
        if (!from.revents) return true;
        char buffer[65536];
        const ssize_t got = ::recv(from.fd, buffer, sizeof buffer, 0);
        return got > 0 && ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }

    std::string source_;
    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

grpc::Status accountStatus(grpc::Channel& channel, const std::string& token) {
    grpc::ClientContext ctx;
    signIn(ctx, token);
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    pb::AccountStatusReply reply;
    return pb::Store::NewStub(std::shared_ptr<grpc::Channel>(&channel, [](grpc::Channel*) {}))->AccountStatus(&ctx, pb::Empty(), &reply);
}

TEST(StoreFrontDoor, ConnectionsAndEnrolmentsAreBoundedPerAddressAndTheCountsAreGivenBack) {
    ServerLimits limits;
    limits.connections_per_address = 3;
    limits.sign_in_seconds = 600;  // only the bound per address closes a connection here
    limits.enrolments_per_minute_per_address = 3;  // the first is Bob's, from 127.0.0.1
    ThrowAwayServer server(limits);
    const std::string bob = server.addUserWithDevice("bob");

    // 127.0.0.2 holds its three connections; a fourth is closed at once.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connectFrom("127.0.0.2", server.port()));
    const int fourth = connectFrom("127.0.0.2", server.port());
    EXPECT_TRUE(closedByServer(fourth));
    ::close(fourth);
    // Another address still connects, and its device's calls go on.
    auto bobsChannel = server.ownChannel();
    grpc::Status bobs = accountStatus(*bobsChannel, bob);
    EXPECT_TRUE(bobs.ok()) << bobs.error_message();

    // One of the three ends: the address may connect again (here a device through it).
    ::shutdown(held[0], SHUT_WR);
    ASSERT_TRUE(closedByServer(held[0]));
    FromAddress second("127.0.0.2", server.port());
    auto secondChannel = server.ownChannel(second.target());
    grpc::Status fromSecond = accountStatus(*secondChannel, bob);
    EXPECT_TRUE(fromSecond.ok()) << fromSecond.error_message();

    // Enrolment attempts count per client address, over however many connections they come.
    auto enrolOver = [&](std::shared_ptr<grpc::Channel> channel) {
        grpc::ClientContext ctx;
        pb::EnrolRequest request;
        request.set_code("AAAAA-BBBBB-CCCCC-DDDDD");
        pb::EnrolReply reply;
        return pb::Store::NewStub(channel)->Enrol(&ctx, request, &reply).error_code();
    };
    EXPECT_EQ(enrolOver(server.ownChannel()), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(enrolOver(server.ownChannel()), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(enrolOver(server.ownChannel()), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_EQ(enrolOver(secondChannel), grpc::StatusCode::UNAUTHENTICATED);

    for (std::size_t i = 1; i < held.size(); ++i) ::close(held[i]);
    ::close(held[0]);
}

TEST(StoreFrontDoor, AConnectionWithoutASignedInCallIsClosedAtTheSignInTime) {
    ServerLimits limits;
    limits.sign_in_seconds = 1;
    limits.handshake_seconds = 600;  // only the sign-in time closes a connection here
    ThrowAwayServer server(limits);
    const std::string bob = server.addUserWithDevice("bob");
    // Bob's device signs in first; its connection outlives all of those below.
    auto bobsChannel = server.ownChannel();
    ASSERT_TRUE(accountStatus(*bobsChannel, bob).ok());

    struct Case {
        const char* what;
        std::function<bool()> closed;
    };
    const std::vector<Case> cases{
        {"silent before TLS",
         [&] {
             const int fd = connectFrom("127.0.0.3", server.port());
             const bool closed = closedByServer(fd);
             ::close(fd);
             return closed;
         }},
        {"the start of a handshake, then nothing",
         [&] {
             const int fd = connectFrom("127.0.0.3", server.port());
             const char hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
             EXPECT_EQ(::send(fd, hello, sizeof hello, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof hello));
             const bool closed = closedByServer(fd);
             ::close(fd);
             return closed;
         }},
        {"TLS done, no call",
         [&] {
             auto channel = server.ownChannel();
             EXPECT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s));
             return channel->WaitForStateChange(GRPC_CHANNEL_READY, std::chrono::system_clock::now() + 20s);
         }},
        {"TLS done, calls with a token the server does not know",
         [&] {
             auto channel = server.ownChannel();
             EXPECT_EQ(accountStatus(*channel, "guessed").error_code(), grpc::StatusCode::UNAUTHENTICATED);
             return channel->WaitForStateChange(GRPC_CHANNEL_READY, std::chrono::system_clock::now() + 20s);
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.closed()) << c.what;

    // Bob's connection, signed in, stayed.
    EXPECT_EQ(bobsChannel->GetState(false), GRPC_CHANNEL_READY);
    EXPECT_TRUE(accountStatus(*bobsChannel, bob).ok());
}

TEST(StoreFrontDoor, TheSameMachinesSocketIsServedAndItsMessagesAreBoundedAlike) {
    ThrowAwayServer server({}, {}, {}, true);
    const std::string token = server.addUserWithDevice("alice");
    const std::string path = server.unixAddress().substr(5);
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0660u);
    auto stub = pb::Store::NewStub(grpc::CreateChannel(server.unixAddress(), grpc::InsecureChannelCredentials()));
    EXPECT_TRUE(saveZone(*stub, token, "Harbour").ok());

    // A save announcing 2 GB is refused from its prefix, as on TCP.
    RawHttp2Client raw;
    ASSERT_TRUE(raw.connectUnix(path));
    const std::uint32_t stream =
        raw.open("/vantrel.store.v1.Store/ModifyRecords", {{"authorization", "Bearer " + token}, {"vantrel-environment", "development"}});
    std::string first = std::string(1, '\0') + RawHttp2Client::bigEndian32(2u << 30);
    first.resize(16384, 'x');
    ASSERT_TRUE(raw.sendData(stream, first));
    RawHttp2Client::Frame frame;
    std::uint32_t resetCode = 0;
    while (resetCode == 0 && raw.readFrame(frame, 20000) == RawHttp2Client::Read::frame)
        if (frame.type == RawHttp2Client::reset && frame.stream == stream)
            resetCode = RawHttp2Client::bigEndian32(reinterpret_cast<const unsigned char*>(frame.payload.data()));
    EXPECT_EQ(resetCode, 0xbu) << "ENHANCE_YOUR_CALM, RESOURCE_EXHAUSTED to gRPC";
    // Her connection is still sound: a call after it on the same connection is answered.
    const std::uint32_t next =
        raw.open("/vantrel.store.v1.Store/FetchAllZones", {{"authorization", "Bearer " + token}, {"vantrel-environment", "development"}});
    ASSERT_TRUE(raw.sendData(next, std::string(5, '\0'), true));
    bool answered = false;
    while (!answered && raw.readFrame(frame, 20000) == RawHttp2Client::Read::frame)
        answered = frame.stream == next && frame.type == RawHttp2Client::headers && (frame.flags & RawHttp2Client::endStream);
    EXPECT_TRUE(answered);
}

TEST(StoreFrontDoor, ThreeThousandSilentConnectionsBeforeTlsDoNotStopASignedInCall) {
    constexpr int silent = 3000;
    constexpr int addresses = 100;  // 30 each, within the default bound per address
    // Each connection is a descriptor of the server, which runs in this process.
    ASSERT_GE(allowOpenFiles(2 * silent), rlim_t(silent + 1000)) << "the hard limit of open files is too low for this test";

    ServerLimits limits;
    limits.sign_in_seconds = 2;
    limits.handshake_seconds = 600;
    ThrowAwayServer server(limits);
    OrdinaryUser bob(server, "bob");
    const std::string carol = server.addUserWithDevice("carol");
    AbuserProcess mallory(server, {"silent", std::to_string(silent), std::to_string(addresses)});

    // Bob saves while they come and while they are held; then a device opens a connection of its
    // own and is served at once; then every silent one is closed at its sign-in time.
    std::vector<AbuserProcess::Counts> rounds;
    const auto saves = bob.besideAndWithout(
        3, 12, [&] { EXPECT_TRUE(mallory.go()); },
        [&] {
            auto carolsChannel = server.ownChannel();
            grpc::Status carols = accountStatus(*carolsChannel, carol);
            EXPECT_TRUE(carols.ok()) << carols.error_message();
            rounds.push_back(mallory.pause());
        });
    expectSavesWentThrough(saves);
    for (const auto& round : rounds) {
        EXPECT_EQ(round.at("made"), silent);
        EXPECT_EQ(round.at("still_open"), 0) << "silent connections still open after " << round.at("seconds") << " s";
    }
}

// A device over its calls a second: its connection is not read again until the rate allows a
// call, so what it sends meanwhile waits in its own buffers instead of costing the server a
// refusal each. Each time the connection is read again, at most its open calls (the streams a
// connection may have) arrive, and the first refused quiets it for at least a tenth of a second.
TEST(StoreFrontDoor, AConnectionOverItsDevicesRateIsNotReadUntilTheRateAllowsACall) {
    ServerLimits limits;
    limits.streams_per_connection = 4;
    limits.calls_per_second_per_user = 20;
    limits.call_burst_per_user = 20;
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");
    AbuserProcess flood(server, {"calls", alice, floodRate(10000), "1"});
    expectSavesWentThrough(bob.besideAndWithout(3, 12, [&] { EXPECT_TRUE(flood.go()); }, [&] { flood.pause(); }));

    const auto& all = flood.totals();
    EXPECT_GT(all.at("refused"), 0);
    EXPECT_LE(all.at("refused"), limits.streams_per_connection * (10 * all.at("seconds") + flood.rounds()))
        << all.at("made") << " calls made in " << all.at("seconds") << " s, " << all.at("admitted") << " admitted";
}

// Mallory, a user of the server herself, tries tokens from 127.0.0.2 as fast as her connections
// carry them. Past a burst her address is refused with a time to try again, before any look-up;
// codes count with the tokens, her own device still signs in from there, and Bob's saves from
// 127.0.0.1 beside the guessing all go through.
TEST(StoreFrontDoor, GuessedTokensAndCodesAreBoundedPerAddressBesideAnotherUsersSaves) {
    ServerLimits limits;  // as served: 30 new sign-ins in a row from an address...
    // ...but a spent burst comes back only after the test, however slowly the machine runs it:
    // her code below meets a spent bucket, not one that refilled while her guesses were answered.
    limits.new_sign_ins_per_second_per_address = 0.001;
    ThrowAwayServer server(limits);
    const std::string mallory = server.addUserWithDevice("mallory");
    OrdinaryUser bob(server, "bob");
    FromAddress guesser("127.0.0.2", server.port());
    // Her device signed in before she starts guessing.
    auto mallorysStub = pb::Store::NewStub(server.ownChannel(guesser.target()));
    ASSERT_TRUE(fetchAllZones(*mallorysStub, mallory).ok());

    // A thousand guesses a second over connections of her own, each without waiting for the last.
    AbuserProcess guesses(server, {"guesses", floodRate(1000), "5"}, guesser.target());
    const auto started = std::chrono::steady_clock::now();
    const auto saves = bob.besideAndWithout(
        5, 12, [&] { EXPECT_TRUE(guesses.go()); }, [&] { guesses.pause(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectSavesWentThrough(saves);

    const auto& all = guesses.totals();
    EXPECT_EQ(all.at("admitted"), 0);
    // The registry was asked no more often than the burst and the rate allow, however fast she sent.
    EXPECT_LE(all.at("unauthenticated"), limits.new_sign_in_burst_per_address + limits.new_sign_ins_per_second_per_address * seconds + 1)
        << seconds << " s";
    EXPECT_GT(all.at("refused"), 0);
    EXPECT_GT(all.at("retry_after"), 0.0);

    // Codes count with the tokens: hers is refused now, Bob's from his own address is taken.
    grpc::ClientContext enrolling;
    pb::EnrolRequest code;
    code.set_code(server.code("mallory"));
    code.set_device_name("guesser");
    pb::EnrolReply enrolled;
    EXPECT_EQ(pb::Store::NewStub(server.ownChannel(guesser.target()))->Enrol(&enrolling, code, &enrolled).error_code(),
              grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_FALSE(server.enrol(server.code("bob")).empty());
    // Her device, known to the server, goes on from the guessing address.
    EXPECT_TRUE(fetchAllZones(*mallorysStub, mallory).ok());
}

}  // namespace
}  // namespace vt::storeserver::test
