// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds per client address on the server's TCP addresses: connections from one address,
// and connections that have not signed in (TLS included) within the sign-in time. Clients of
// other loopback addresses (127.0.0.2 and up) play the other parties.
#include "OrdinaryUser.h"
#include "ThrowAwayServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace vt::storeserver::test {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// A TCP connection to the server from `source`; -1 when it cannot be made.
int connectFrom(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = loopback(source, 0);
    const sockaddr_in to = loopback("127.0.0.1", port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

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

TEST(StoreFrontDoor, ThreeThousandSilentConnectionsBeforeTlsDoNotStopASignedInCall) {
    constexpr int silent = 3000;
    constexpr int addresses = 100;  // 30 each, within the default bound per address
    // Each connection is a descriptor here and one in the server, which runs in this process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 3 * silent));
    ::setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, rlim_t(2 * silent + 1000)) << "the hard limit of open files is too low for this test";

    ServerLimits limits;
    limits.sign_in_seconds = 3;
    limits.handshake_seconds = 600;
    ThrowAwayServer server(limits);
    OrdinaryUser bob(server, "bob");
    const double quiet = bob.medianOfSaves(20);

    // Bob saves while they come and while they are held.
    bob.startSaving();
    std::vector<int> fds;
    for (int i = 0; i < silent; ++i) {
        const int fd = connectFrom("127.0.1." + std::to_string(1 + i % addresses), server.port());
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    const int savedBefore = bob.savesMade();
    while (bob.savesMade() < savedBefore + 20) std::this_thread::yield();
    expectUndisturbed(bob.stopSaving(), quiet, SaveTime::recorded);
    // A device that signs in now, on a connection of its own, is served at once.
    const std::string other = server.addUserWithDevice("carol");
    auto carolsChannel = server.ownChannel();
    grpc::Status carols = accountStatus(*carolsChannel, other);
    EXPECT_TRUE(carols.ok()) << carols.error_message();

    // And every silent one is closed at its sign-in time.
    std::vector<pollfd> waiting;
    for (int fd : fds) waiting.push_back({fd, POLLIN, 0});
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (!waiting.empty() && std::chrono::steady_clock::now() < guard) {
        ::poll(waiting.data(), waiting.size(), 1000);
        std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
    }
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " silent connections are still open";
    for (int fd : fds) ::close(fd);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Mallory, a user of the server herself, tries tokens and codes from 127.0.0.2 as fast as her
// connections carry them. Past a burst her address is refused with a time to try again, before
// any look-up; her own device still signs in from there, and Bob's saves from 127.0.0.1 beside
// the guessing stay within twice their quiet time.
TEST(StoreFrontDoor, GuessedTokensAndCodesAreBoundedPerAddressBesideAnotherUsersSaves) {
    ServerLimits limits;
    // Bob saves back to back for as long as the guessing lasts, faster than his own calls a
    // second allow; his rate is not what is tried here.
    limits.calls_per_second_per_user = 1e6;
    limits.call_burst_per_user = 1e6;
    ThrowAwayServer server(limits);
    const std::string mallory = server.addUserWithDevice("mallory");
    const std::string bob = server.addUserWithDevice("bob");
    auto bobsStub = pb::Store::NewStub(server.ownChannel());
    FromAddress guesser("127.0.0.2", server.port());
    // Her device signed in before she starts guessing.
    auto mallorysStub = pb::Store::NewStub(server.ownChannel(guesser.target()));
    ASSERT_TRUE(fetchAllZones(*mallorysStub, mallory).ok());

    int saves = 0;
    auto bobSaves = [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(saveZone(*bobsStub, bob, "Z" + std::to_string(saves++)).ok());
        return millisecondsSince(start);
    };
    std::vector<double> quiet;
    for (int i = 0; i < 20; ++i) quiet.push_back(bobSaves());

    // Every guess in flight at once, over connections of her own.
    constexpr int connections = 5;
    constexpr int guesses = 1000;
    std::vector<std::unique_ptr<pb::Store::Stub>> stubs;
    for (int c = 0; c < connections; ++c) stubs.push_back(pb::Store::NewStub(server.ownChannel(guesser.target())));
    struct Guess {
        grpc::ClientContext ctx;
        pb::AllZonesReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<pb::AllZonesReply>> reader;
    };
    grpc::CompletionQueue queue;
    std::vector<std::unique_ptr<Guess>> sent;
    const auto started = std::chrono::steady_clock::now();
    pb::ScopeRequest request;
    request.set_scope(pb::SCOPE_PRIVATE);
    for (int i = 0; i < guesses; ++i) {
        auto guess = std::make_unique<Guess>();
        signIn(guess->ctx, Secrets::randomToken());
        guess->reader = stubs[i % connections]->AsyncFetchAllZones(&guess->ctx, request, &queue);
        guess->reader->Finish(&guess->reply, &guess->status, guess.get());
        sent.push_back(std::move(guess));
    }
    // Bob saves until every guess is answered.
    std::atomic<int> answered = 0;
    std::thread answers([&] {
        void* tag = nullptr;
        bool ok = false;
        while (answered < guesses && queue.Next(&tag, &ok)) ++answered;
    });
    std::vector<double> during;
    while (answered < guesses) during.push_back(bobSaves());
    answers.join();
    const double seconds = millisecondsSince(started) / 1000;

    std::map<grpc::StatusCode, int> endings;
    std::string retryAfter;
    for (const auto& guess : sent) {
        ++endings[guess->status.error_code()];
        const auto& trailers = guess->ctx.GetServerTrailingMetadata();
        if (auto it = trailers.find("vantrel-retry-after"); it != trailers.end()) retryAfter.assign(it->second.data(), it->second.size());
    }
    EXPECT_EQ(endings[grpc::StatusCode::OK], 0);
    // The registry was asked no more often than the burst and the rate allow, however fast she sent.
    EXPECT_LE(endings[grpc::StatusCode::UNAUTHENTICATED],
              limits.new_sign_in_burst_per_address + limits.new_sign_ins_per_second_per_address * seconds + 1)
        << seconds << " s";
    EXPECT_GT(endings[grpc::StatusCode::RESOURCE_EXHAUSTED], guesses / 2);
    ASSERT_FALSE(retryAfter.empty());
    EXPECT_GT(std::stod(retryAfter), 0.0);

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

    ASSERT_GT(during.size(), 0u);
    ::testing::Test::RecordProperty("save_latency_ratio", std::to_string(median(during) / median(quiet)));
    EXPECT_LE(median(during), 2 * median(quiet)) << "quiet " << median(quiet) << " ms, beside the guesses " << median(during)
                                                 << " ms over " << during.size() << " saves";
}

}  // namespace
}  // namespace vt::storeserver::test
