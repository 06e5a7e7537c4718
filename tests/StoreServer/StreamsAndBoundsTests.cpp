// SPDX-License-Identifier: GPL-3.0-or-later
// Change streams, and the bounds that keep one user, connection or stream from taking the
// server from the others: each test sees the bound hold while another user's calls go on.
#include "AbuserProcess.h"
#include "OrdinaryUser.h"
#include "ThrowAwayServer.h"

#include "Platform/Foundation/SHA256.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreServer/Accounts/Secrets.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>

namespace vt::storeserver::test {
namespace {

using namespace cloud;
namespace sp = storeprotocol;

// A change stream, opened and in place on the server.
struct Watch {
    grpc::ClientContext ctx;
    std::unique_ptr<grpc::ClientReader<pb::ChangeSignal>> reader;

    Watch(pb::Store::Stub& stub, const std::string& token) {
        signIn(ctx, token);
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        reader = stub.WatchChanges(&ctx, pb::WatchRequest());
        reader->WaitForInitialMetadata();
    }
};

TEST(StoreChangeStreams, ASaveSignalsTheUsersDevicesAndARevokedDeviceLosesItsStream) {
    ThrowAwayServer server;
    const std::string first = server.addUserWithDevice("alice");
    const std::string second = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    auto stub = server.stub();

    Watch watch(*stub, first);
    Watch bobsWatch(*stub, bob);
    ASSERT_TRUE(saveZone(*stub, second, "Trip").ok());
    pb::ChangeSignal signal;
    ASSERT_TRUE(watch.reader->Read(&signal));
    EXPECT_FALSE(signal.resync());

    // The device is revoked while its stream is open: the stream ends, refused.
    auto devices = server.registry().devices("alice");
    ASSERT_TRUE(devices);
    ASSERT_TRUE(server.registry().revokeDevice("alice", devices->front().id));
    while (watch.reader->Read(&signal)) {
    }
    grpc::Status ended = watch.reader->Finish();
    EXPECT_EQ(ended.error_code(), grpc::StatusCode::UNAUTHENTICATED) << ended.error_message();

    // Bob's stream heard nothing of Alice's zone, and is still open.
    bobsWatch.ctx.TryCancel();
    EXPECT_FALSE(bobsWatch.reader->Read(&signal));
    EXPECT_EQ(bobsWatch.reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
}

TEST(StoreChangeStreams, AStreamItsDeviceDoesNotReadIsClosedWithResync) {
    ServerLimits limits;
    limits.watch_stall_seconds = 0.2;
    // Her saves meet the bound on unread streams, not the one on calls a second (a loaded
    // machine may take more of them than the burst before the stream is found stalled).
    limits.calls_per_second_per_user = 1e6;
    limits.call_burst_per_user = 1e6;
    ThrowAwayServer server(limits);
    const std::string reader = server.addUserWithDevice("alice");
    const std::string writer = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");
    // Bob's own stream, read as it should be.
    Watch bobsWatch(bob.stub(), bob.token());
    // The device's receive window is as small as HTTP/2 allows, so unread signals fill it soon.
    grpc::ChannelArguments small;
    small.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1);
    small.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    auto slowStub = pb::Store::NewStub(server.channel(small));
    auto stub = server.stub();

    // Each round her device opens a stream it does not read, and her other device saves until
    // the server has closed it; Bob saves meanwhile.
    std::unique_ptr<Watch> watch;
    std::thread writing;
    int saved = 0;
    auto start = [&] {
        watch = std::make_unique<Watch>(*slowStub, reader);
        EXPECT_EQ(server.server().openChangeStreams(), 2);
        writing = std::thread([&] {
            // Signals are written faster than nobody reads them; each save is one more.
            for (int i = 0; i < 5000 && server.server().openChangeStreams() > 1; ++i)
                EXPECT_TRUE(saveZone(*stub, writer, "Z" + std::to_string(saved++)).ok());
        });
    };
    auto stop = [&] {
        writing.join();
        EXPECT_EQ(server.server().openChangeStreams(), 1);
        // Reading again, the device takes what was on its way and then learns why the stream ended.
        pb::ChangeSignal signal;
        while (watch->reader->Read(&signal)) {
        }
        grpc::Status ended = watch->reader->Finish();
        EXPECT_EQ(ended.error_code(), grpc::StatusCode::ABORTED);
        EXPECT_EQ(ended.error_message(), "resync");
    };
    expectSavesWentThrough(bob.besideAndWithout(3, 12, start, stop));
    // Bob's stream stayed, and told him of his saves.
    pb::ChangeSignal signal;
    ASSERT_TRUE(bobsWatch.reader->Read(&signal));
    EXPECT_FALSE(signal.resync());
    bobsWatch.ctx.TryCancel();
}

TEST(StoreBounds, AMessageOverTheLargestSizeIsRefused) {
    const ServerLimits limits;  // as served: 8 MB
    ThrowAwayServer server(limits);
    const std::string token = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");
    // Her saves, a fair one and one over the largest message, and an upload's chunk over it.
    AbuserProcess alice(server, {"oversized", token, std::to_string(static_cast<std::size_t>(limits.message_bytes))});
    const auto saves = bob.besideAndWithout(5, 12, [&] { EXPECT_TRUE(alice.go()); }, [&] { alice.pause(); });
    expectSavesWentThrough(saves);
    const auto& all = alice.totals();
    EXPECT_EQ(all.at("unexpected"), 0);
    EXPECT_GT(all.at("fair"), 0);
    EXPECT_GT(all.at("refused_saves"), 0);
    EXPECT_GT(all.at("refused_chunks"), 0);
    // Her next call is served as ever.
    EXPECT_TRUE(fetchAllZones(*server.stub(), token).ok());
}

// A figure of this process's /proc status ("Threads", "VmRSS" in kB, ...).
long statusOfThisProcess(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

long threadsOfThisProcess() { return statusOfThisProcess("Threads"); }

TEST(StoreBounds, AMessageAnnouncedFarOverTheLargestSizeIsRefusedBeforeTheServerHoldsIt) {
    const ServerLimits limits;  // as served: 8 MB
    ThrowAwayServer server(limits);
    const std::string token = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");
    // Her saves announce 2 GB, and she offers the server up to 128 MB of each as fast as it takes them.
    const long offered = 128L << 20;
    AbuserProcess alice(server, {"announced", token, std::to_string(2L << 30), std::to_string(offered)});
    // The server runs in this process: its peak from here on, against what it holds now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusOfThisProcess("VmRSS");
    const auto saves = bob.besideAndWithout(3, 12, [&] { EXPECT_TRUE(alice.go()); }, [&] { alice.pause(); });
    const long grewKilobytes = statusOfThisProcess("VmHWM") - before;
    EXPECT_LT(grewKilobytes, 32 << 10) << "the server's memory grew by " << grewKilobytes / 1024 << " MB";
    expectSavesWentThrough(saves);
    // Each refused as a stream (RESOURCE_EXHAUSTED to her), on a connection that stayed hers,
    // long before what she offered had come (what was on its way when she was told still comes).
    const auto& all = alice.totals();
    EXPECT_EQ(all.at("refused"), alice.rounds());
    EXPECT_EQ(all.at("other_resets") + all.at("answered") + all.at("closed") + all.at("stalled"), 0);
    EXPECT_LT(all.at("sent_bytes"), alice.rounds() * double(16 << 20));
}

TEST(StoreBounds, TenThousandCallsASecondFromOneUserAreBoundedForHimAloneWithARetryTime) {
    const ServerLimits limits;  // as served: 200 calls a second, 400 at once
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");

    // The server (in this process) takes no thread for each of her calls under way (up to 100 on
    // each of her connections): a thread each would be made and ended by the hundred, and their
    // stacks' mapping and unmapping would hold up every thread of the server, Bob's calls' too.
    const long threadsBefore = threadsOfThisProcess();
    std::atomic<long> mostThreads = threadsBefore;
    std::atomic<bool> counting = true;
    std::thread counter([&] {
        while (counting) {
            mostThreads = std::max(mostThreads.load(), threadsOfThisProcess());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    AbuserProcess flood(server, {"calls", alice, floodRate(10000), "4"});
    const auto started = std::chrono::steady_clock::now();
    const auto saves = bob.besideAndWithout(5, 12, [&] { EXPECT_TRUE(flood.go()); }, [&] { flood.pause(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectSavesWentThrough(saves);
    counting = false;
    counter.join();
    EXPECT_LT(mostThreads - threadsBefore, 100) << "threads beside the " << threadsBefore << " before the flood";

    // Her calls came no faster than the burst and the rate let them, rounds without her calls
    // included; the rest were refused with a time to try again, or waited in her own connections.
    const auto& all = flood.totals();
    EXPECT_LE(all.at("admitted"), limits.call_burst_per_user + limits.calls_per_second_per_user * seconds + 1)
        << all.at("made") << " calls made in " << seconds << " s";
    EXPECT_GT(all.at("refused"), 0);
    EXPECT_GT(all.at("retry_after"), 0.0);
}

TEST(StoreBounds, TenThousandGuessedTokensASecondSignNobodyInAndReplayedOnesAreRefused) {
    const ServerLimits limits;  // as served: 2 new sign-ins a second from an address, 30 in a row
    ThrowAwayServer server(limits);
    OrdinaryUser bob(server, "bob");
    grpc::ClientContext enrolling;
    pb::EnrolRequest code;
    code.set_code(server.code("bob"));
    pb::EnrolReply otherDevice;
    ASSERT_TRUE(server.stub()->Enrol(&enrolling, code, &otherDevice).ok());

    // Replayed: what the server keeps of his token, his token altered, and his other device's
    // token once it is revoked.
    ASSERT_TRUE(fetchAllZones(bob.stub(), otherDevice.device_token()).ok());
    std::string altered = bob.token();
    altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
    const std::vector<std::pair<const char*, std::string>> replayed{
        {"the hash the server keeps", Secrets::hashed(bob.token())},
        {"altered", altered},
        {"revoked", otherDevice.device_token()},
    };
    ASSERT_TRUE(server.registry().revokeDevice("bob", otherDevice.device_id()));
    for (const auto& [name, token] : replayed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fetchAllZones(bob.stub(), token).error_code(), grpc::StatusCode::UNAUTHENTICATED);
    }

    // Guesses from his own address: none signs in, the registry is asked no more often than the
    // address's new sign-ins allow, and his known device goes on beside them.
    AbuserProcess guesses(server, {"guesses", floodRate(10000), "4"});
    const auto started = std::chrono::steady_clock::now();
    const auto saves = bob.besideAndWithout(5, 12, [&] { EXPECT_TRUE(guesses.go()); }, [&] { guesses.pause(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectSavesWentThrough(saves);
    const auto& all = guesses.totals();
    EXPECT_EQ(all.at("admitted"), 0);
    EXPECT_LE(all.at("unauthenticated"), limits.new_sign_in_burst_per_address + limits.new_sign_ins_per_second_per_address * seconds + 1);
    EXPECT_GT(all.at("refused"), 1000 * VT_FLOOD_SCALE);
    EXPECT_TRUE(fetchAllZones(bob.stub(), bob.token()).ok());
}

// Holds the embedded store's write lock, as a long transaction of another process would.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::filesystem::path& store) {
        EXPECT_EQ(sqlite3_open(store.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~HeldWriteLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(StoreBounds, ACallEndsAtTheServersDeadlineAndCallsUnderWayAreBoundedPerUser) {
    ServerLimits limits;
    limits.call_seconds = 1;
    limits.calls_at_once_per_user = 2;
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    auto stub = server.stub();
    ASSERT_TRUE(saveZone(*stub, alice, "First").ok());
    ASSERT_TRUE(fetchAllZones(*stub, bob).ok());

    HeldWriteLock lock(server.data() / "Development" / "cloud.sqlite");
    // Three writes of hers wait for the lock. Whatever order they arrive in, two are under way
    // until the server ends them at its deadline (the client would wait 30 s) and the third finds
    // her calls under way in use and is refused at once.
    std::vector<std::future<grpc::Status>> writes;
    for (const char* name : {"A", "B", "C"})
        writes.push_back(std::async(std::launch::async, [&, name = std::string(name)] { return saveZone(*stub, alice, name); }));
    // Bob reads meanwhile.
    EXPECT_TRUE(fetchAllZones(*stub, bob).ok());
    std::map<grpc::StatusCode, int> endings;
    for (auto& write : writes) ++endings[write.get().error_code()];
    EXPECT_EQ(endings[grpc::StatusCode::DEADLINE_EXCEEDED], 2);
    EXPECT_EQ(endings[grpc::StatusCode::RESOURCE_EXHAUSTED], 1);
}

// An upload stream, started: acknowledged with where to go on from, or refused.
struct Upload {
    grpc::ClientContext ctx;
    std::unique_ptr<grpc::ClientReaderWriter<pb::UploadMessage, pb::UploadAck>> stream;
    bool acknowledged = false;

    Upload(pb::Store::Stub& stub, const std::string& token, const std::string& content) {
        signIn(ctx, token);
        stream = stub.UploadAsset(&ctx);
        pb::UploadMessage start;
        start.mutable_start()->set_content_hash(platform::SHA256::hexHash(content));
        start.mutable_start()->set_size(content.size());
        pb::UploadAck ack;
        acknowledged = stream->Write(start) && stream->Read(&ack) && !ack.failed();
        if (!acknowledged) refusal = stream->Finish();
    }
    // How the server ended it at once, when it did not acknowledge it.
    grpc::Status refusal;
};

TEST(StoreBounds, AThousandOpenStreamsOfOneUserAreBoundedForHerAlone) {
    ServerLimits limits;  // as served: 16 change streams and 16 uploads a user, 100 streams a connection
    // Her streams meet the bounds on streams, not the one on calls a second.
    limits.calls_per_second_per_user = 1e6;
    limits.call_burst_per_user = 1e6;
    ThrowAwayServer server(limits);
    OrdinaryUser bob(server, "bob");

    // Each round, a device of hers opens them over ten connections of its own, half of them
    // change streams and half uploads, and holds them open; Bob saves while they come.
    constexpr int streams = 1000;
    std::string alice;
    std::vector<std::unique_ptr<pb::Store::Stub>> stubs;
    std::vector<std::unique_ptr<Watch>> watches;
    std::vector<std::unique_ptr<Upload>> uploads;
    std::thread opener;
    auto open = [&] {
        // A user of her own each round: what the last round held may be given back after this starts.
        alice = server.addUserWithDevice("alice" + std::to_string(stubs.size()));
        for (int c = 0; c < 10; ++c) stubs.push_back(pb::Store::NewStub(server.ownChannel()));
        opener = std::thread([&] {
            for (int i = 0; i < streams; ++i) {
                auto& stub = *stubs[stubs.size() - 10 + static_cast<std::size_t>(i) % 10];
                if (i % 2 == 0) watches.push_back(std::make_unique<Watch>(stub, alice));
                else uploads.push_back(std::make_unique<Upload>(stub, alice, "never sent " + std::to_string(i)));
            }
        });
    };
    auto checkAndClose = [&] {
        opener.join();
        EXPECT_EQ(server.server().openChangeStreams(), limits.watch_streams_per_user);
        EXPECT_EQ(std::count_if(uploads.begin(), uploads.end(), [](const auto& u) { return u->acknowledged; }), limits.open_uploads_per_user);

        // Bob's own stream and upload are his, beside hers.
        {
            Watch bobsWatch(bob.stub(), bob.token());
            EXPECT_EQ(server.server().openChangeStreams(), limits.watch_streams_per_user + 1);
            EXPECT_TRUE(Upload(bob.stub(), bob.token(), "his").acknowledged);
            bobsWatch.ctx.TryCancel();
        }

        // Each of hers past the bounds was refused as such. A save of hers signals those let in,
        // which were open all along.
        EXPECT_TRUE(saveZone(*stubs.back(), alice, "Signalled").ok());
        std::map<grpc::StatusCode, int> watchRefusals, uploadRefusals;
        int signalled = 0;
        for (auto& w : watches) {
            pb::ChangeSignal signal;
            if (w->reader->Read(&signal)) ++signalled;
            else ++watchRefusals[w->reader->Finish().error_code()];
        }
        for (auto& u : uploads)
            if (!u->acknowledged) ++uploadRefusals[u->refusal.error_code()];
        EXPECT_EQ(signalled, limits.watch_streams_per_user);
        EXPECT_EQ(watchRefusals[grpc::StatusCode::RESOURCE_EXHAUSTED], streams / 2 - limits.watch_streams_per_user);
        EXPECT_EQ(uploadRefusals[grpc::StatusCode::RESOURCE_EXHAUSTED], streams / 2 - limits.open_uploads_per_user);
        for (auto& w : watches) w->ctx.TryCancel();
        for (auto& u : uploads) u->ctx.TryCancel();
        watches.clear();
        uploads.clear();
        // The next round starts when the server has closed these.
        while (server.server().openChangeStreams() > 0) std::this_thread::yield();
    };
    expectSavesWentThrough(bob.besideAndWithout(3, 12, open, checkAndClose));
}

TEST(StoreBounds, AnUploadThatNeverEndsIsEndedAndResumesFromWhatWasAcknowledged) {
    ServerLimits limits;
    limits.call_seconds = 1;
    limits.upload_min_bytes_per_second = 10000;
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    OrdinaryUser bob(server, "bob");
    auto stub = pb::Store::NewStub(server.ownChannel());

    struct Case {
        const char* name;
        int bytesEach20ms;  // after its first 100 bytes
    };
    // A stall, and a trickle at a twentieth of the least rate (each message alone would push an
    // idle deadline back for ever).
    for (const Case c : {Case{"stalls", 0}, Case{"trickles", 10}}) {
        SCOPED_TRACE(c.name);
        // Each round her device starts an upload of new content and goes on with it as it means
        // to, on a thread of its own, while Bob saves.
        int round = 0;
        std::string content;
        std::unique_ptr<Upload> upload;
        std::thread device;
        std::size_t sent = 0;
        bool ended = false;
        auto start = [&] {
            content = c.name + std::to_string(round++) + std::string(1 << 20, 'x');
            upload = std::make_unique<Upload>(*stub, alice, content);
            EXPECT_TRUE(upload->acknowledged);
            device = std::thread([&] {
                pb::UploadMessage part;
                part.set_chunk(content.substr(0, 100));
                ended = !upload->stream->Write(part);
                sent = ended ? 0 : 100;
                // A guard ends the test should the server never end it; the stall's is its
                // call's deadline.
                const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                if (c.bytesEach20ms == 0) {
                    pb::UploadAck ack;
                    while (upload->stream->Read(&ack)) {
                    }
                    ended = true;
                }
                while (!ended && std::chrono::steady_clock::now() < guard) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    part.set_chunk(content.substr(sent, static_cast<std::size_t>(c.bytesEach20ms)));
                    ended = !upload->stream->Write(part);
                    if (!ended) sent += part.chunk().size();
                }
            });
        };
        auto stop = [&] {
            device.join();
            EXPECT_TRUE(ended);
            pb::UploadAck unread;  // the end is told once what came before it is read
            while (upload->stream->Read(&unread)) {
            }
            EXPECT_EQ(upload->stream->Finish().error_code(), grpc::StatusCode::CANCELLED);
            // What the server acknowledged stays: the next upload goes on from there.
            grpc::ClientContext ctx;
            signIn(ctx, alice);
            auto again = stub->UploadAsset(&ctx);
            pb::UploadMessage start;
            start.mutable_start()->set_content_hash(platform::SHA256::hexHash(content));
            start.mutable_start()->set_size(content.size());
            pb::UploadAck ack;
            EXPECT_TRUE(again->Write(start) && again->Read(&ack));
            EXPECT_GE(ack.offset(), 100u);
            EXPECT_LE(ack.offset(), sent);
            ctx.TryCancel();
            (void)again->Finish();
        };
        expectSavesWentThrough(bob.besideAndWithout(2, 12, start, stop));
    }
}

}  // namespace
}  // namespace vt::storeserver::test
