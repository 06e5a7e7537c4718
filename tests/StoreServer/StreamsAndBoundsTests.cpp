// SPDX-License-Identifier: GPL-3.0-or-later
// Change streams, and the bounds that keep one user, connection or stream from taking the
// server from the others: each test sees the bound hold while another user's calls go on.
#include "ThrowAwayServer.h"

#include "StoreProtocol/ProtocolConversions.h"

#include <sqlite3.h>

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
    ThrowAwayServer server(limits);
    const std::string reader = server.addUserWithDevice("alice");
    const std::string writer = server.addUserWithDevice("alice");
    // The device's receive window is as small as HTTP/2 allows, so unread signals fill it soon.
    grpc::ChannelArguments small;
    small.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1);
    small.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    auto slowStub = pb::Store::NewStub(server.channel(small));
    auto stub = server.stub();

    Watch watch(*slowStub, reader);
    ASSERT_EQ(server.server().openChangeStreams(), 1);
    // Signals are written faster than nobody reads them; each save is one more.
    for (int i = 0; i < 5000 && server.server().openChangeStreams() > 0; ++i) ASSERT_TRUE(saveZone(*stub, writer, "Z" + std::to_string(i)).ok());
    ASSERT_EQ(server.server().openChangeStreams(), 0);
    // Reading again, the device takes what was on its way and then learns why the stream ended.
    pb::ChangeSignal signal;
    while (watch.reader->Read(&signal)) {
    }
    grpc::Status ended = watch.reader->Finish();
    EXPECT_EQ(ended.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(ended.error_message(), "resync");
}

TEST(StoreBounds, AMessageOverTheLargestSizeIsRefused) {
    ServerLimits limits;
    limits.message_bytes = 64 * 1024;
    ThrowAwayServer server(limits);
    const std::string token = server.addUserWithDevice("alice");
    auto stub = server.stub();
    ASSERT_TRUE(saveZone(*stub, token, "Z").ok());

    auto modify = [&](std::size_t bytes) {
        Record record("Photo", RecordID("big", ZoneID("Z")));
        record.set("data", Bytes(bytes, 7));
        sp::ModifyCall call{DatabaseScope::privateScope, {}};
        call.request.recordsToSave = {record};
        pb::ModifyRecordsRequest request;
        EXPECT_TRUE(sp::toMessage(call, &request));
        grpc::ClientContext ctx;
        signIn(ctx, token);
        pb::ModifyRecordsReply reply;
        return stub->ModifyRecords(&ctx, request, &reply);
    };
    EXPECT_TRUE(modify(32 * 1024).ok());
    EXPECT_EQ(modify(100 * 1024).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_TRUE(fetchAllZones(*stub, token).ok());
}

TEST(StoreBounds, AFloodOfCallsIsBoundedForItsSenderAloneWithARetryTime) {
    ServerLimits limits;
    limits.calls_per_second_per_user = 2;
    limits.call_burst_per_user = 5;
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    // Each on a connection of his own, as two devices are.
    auto alicesStub = pb::Store::NewStub(server.ownChannel());
    auto bobsStub = pb::Store::NewStub(server.ownChannel());

    int admitted = 0;
    int refused = 0;
    std::string retryAfter;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) {
        grpc::ClientContext ctx;
        signIn(ctx, alice);
        pb::ScopeRequest request;
        request.set_scope(pb::SCOPE_PRIVATE);
        pb::AllZonesReply reply;
        grpc::Status status = alicesStub->FetchAllZones(&ctx, request, &reply);
        if (status.ok()) ++admitted;
        if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
            ++refused;
            auto it = ctx.GetServerTrailingMetadata().find("vantrel-retry-after");
            if (it != ctx.GetServerTrailingMetadata().end()) retryAfter.assign(it->second.data(), it->second.size());
        }
        // Bob's calls go on all the while.
        if (i % 4 == 0) {
            EXPECT_TRUE(fetchAllZones(*bobsStub, bob).ok()) << i;
        }
    }
    // Her calls came no faster than the burst and the rate let them, however long they took.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(admitted, 5 + static_cast<int>(2 * seconds) + 1) << seconds;
    EXPECT_GE(refused, 1);
    EXPECT_FALSE(retryAfter.empty());
    EXPECT_GT(std::stod(retryAfter), 0.0);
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

TEST(StoreBounds, ChangeStreamsArePerUserBounded) {
    ServerLimits limits;
    limits.watch_streams_per_user = 2;
    ThrowAwayServer server(limits);
    const std::string alice = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    auto stub = server.stub();
    Watch first(*stub, alice);
    Watch second(*stub, alice);
    Watch third(*stub, alice);
    pb::ChangeSignal signal;
    EXPECT_FALSE(third.reader->Read(&signal));
    EXPECT_EQ(third.reader->Finish().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    Watch bobs(*stub, bob);
    EXPECT_EQ(server.server().openChangeStreams(), 3);
    for (Watch* w : {&first, &second, &bobs}) w->ctx.TryCancel();
}

}  // namespace
}  // namespace vt::storeserver::test
