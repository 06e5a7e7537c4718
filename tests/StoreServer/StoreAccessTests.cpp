// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation reaches the storage as the caller's own user, and assets travel by resumable,
// checked uploads and by tickets bound to the device they were given to. A second real user
// plays against the first through raw calls.
#include "ThrowAwayServer.h"

#include "Platform/Foundation/SHA256.h"
#include "StoreProtocol/ProtocolConversions.h"

namespace vt::storeserver::test {
namespace {

using namespace cloud;
namespace sp = storeprotocol;

// One user's device, speaking the protocol directly.
class Device {
public:
    Device(ThrowAwayServer& server, std::string token) : server_(server), token_(std::move(token)), stub_(server.stub()) {}

    pb::Store::Stub& stub() { return *stub_; }
    const std::string& token() const { return token_; }
    void signIn(grpc::ClientContext& ctx) const { test::signIn(ctx, token_); }

    std::string recordName() {
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::UserRecordReply reply;
        EXPECT_TRUE(stub_->UserRecordID(&ctx, pb::Empty(), &reply).ok());
        return reply.user_record().record_name();
    }

    std::vector<ItemResult<ZoneID, RecordZone>> saveZone(DatabaseScope scope, const ZoneID& zone) {
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::ZonesRequest request;
        sp::toMessage(scope, {RecordZone(zone)}, &request);
        pb::ZoneResults reply;
        EXPECT_TRUE(stub_->SaveZones(&ctx, request, &reply).ok());
        return sp::fromMessage(reply);
    }

    ModifyResult modify(DatabaseScope scope, std::vector<Record> save, std::vector<RecordID> remove = {}) {
        grpc::ClientContext ctx;
        signIn(ctx);
        sp::ModifyCall call;
        call.scope = scope;
        call.request.recordsToSave = std::move(save);
        call.request.recordIDsToDelete = std::move(remove);
        pb::ModifyRecordsRequest request;
        EXPECT_TRUE(sp::toMessage(call, &request));
        pb::ModifyRecordsReply reply;
        grpc::Status status = stub_->ModifyRecords(&ctx, request, &reply);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return sp::fromMessage(reply);
    }

    // Fetched records keep their assets' tickets in the asset's file name.
    std::vector<ItemResult<RecordID, Record>> fetch(DatabaseScope scope, const RecordID& id) {
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::FetchRecordsRequest request;
        sp::toMessage(sp::FetchRecordsCall{scope, {id}, std::nullopt}, &request);
        pb::RecordResults reply;
        EXPECT_TRUE(stub_->FetchRecords(&ctx, request, &reply).ok());
        sp::AssetMapping keepTicket;
        keepTicket.incoming = [](const sp::AssetReference& ref) -> CloudResult<Asset> { return Asset(ref.downloadTicket); };
        return sp::fromMessage(reply, keepTicket);
    }

    // The acknowledgements of an upload that sends `content` from where the server says it has
    // got to, stopping (as a broken line would) after `sendAtMost` bytes.
    std::vector<pb::UploadAck> upload(const std::string& hash, const std::string& content,
                                      std::size_t sendAtMost = std::string::npos, std::size_t chunk = 1000) {
        grpc::ClientContext ctx;
        signIn(ctx);
        auto stream = stub_->UploadAsset(&ctx);
        pb::UploadMessage start;
        start.mutable_start()->set_content_hash(hash);
        start.mutable_start()->set_size(content.size());
        std::vector<pb::UploadAck> acks;
        pb::UploadAck ack;
        if (!stream->Write(start) || !stream->Read(&ack)) return acks;
        acks.push_back(ack);
        std::size_t offset = ack.offset(), sent = 0;
        while (!ack.complete() && !ack.failed() && offset < content.size() && sent < sendAtMost) {
            const std::size_t n = std::min({chunk, content.size() - offset, sendAtMost - sent});
            pb::UploadMessage message;
            message.set_chunk(content.substr(offset, n));
            if (!stream->Write(message) || !stream->Read(&ack)) break;
            acks.push_back(ack);
            offset += n;
            sent += n;
        }
        stream->WritesDone();
        (void)stream->Finish();
        return acks;
    }

    // The acknowledgements of blobs sent whole one after another on one stream, every byte
    // written before any answer is read; each blob is its claimed hash and its content.
    std::vector<pb::UploadAck> uploadWhole(const std::vector<std::pair<std::string, std::string>>& blobs, std::size_t chunk = 1000) {
        grpc::ClientContext ctx;
        signIn(ctx);
        auto stream = stub_->UploadAsset(&ctx);
        for (const auto& [hash, content] : blobs) {
            pb::UploadMessage start;
            start.mutable_start()->set_content_hash(hash);
            start.mutable_start()->set_size(content.size());
            start.mutable_start()->set_sends_whole(true);
            if (!stream->Write(start)) break;
            for (std::size_t offset = 0; offset < content.size(); offset += chunk) {
                pb::UploadMessage message;
                message.set_chunk(content.substr(offset, chunk));
                (void)stream->Write(message);
            }
        }
        stream->WritesDone();
        std::vector<pb::UploadAck> acks;
        for (pb::UploadAck ack; stream->Read(&ack);) acks.push_back(ack);
        (void)stream->Finish();
        return acks;
    }

    // The content a ticket downloads from `offset`, or the error the server answered.
    CloudResult<std::string> download(const std::string& ticket, std::uint64_t offset = 0) {
        grpc::ClientContext ctx;
        signIn(ctx);
        pb::DownloadRequest request;
        request.set_download_ticket(ticket);
        request.set_offset(offset);
        auto stream = stub_->DownloadAsset(&ctx, request);
        std::string content;
        pb::DownloadChunk chunk;
        std::optional<CloudError> error;
        while (stream->Read(&chunk)) {
            if (chunk.failed()) error = sp::fromMessage(chunk.error());
            content += chunk.data();
        }
        grpc::Status status = stream->Finish();
        if (error) return *error;
        if (!status.ok()) return CloudError(ErrorCode::networkFailure, status.error_message());
        return content;
    }

private:
    ThrowAwayServer& server_;
    std::string token_;
    std::unique_ptr<pb::Store::Stub> stub_;
};

Record photo(const ZoneID& zone, const std::string& name) {
    Record record("Photo", RecordID(name, zone));
    record.set("title", std::string("Harbour"));
    return record;
}

Record withAsset(Record record, const std::string& hash, std::uint64_t size) {
    record.set("original", Asset::stored(hash, size));
    return record;
}

std::string contentOf(std::size_t size, char seed) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + i * 31 % 251);
    return content;
}

TEST(StoreAccess, AnotherUsersZonesRecordsAssetsAndSharesStayHis) {
    ThrowAwayServer server;
    Device alice(server, server.addUserWithDevice("alice"));
    Device bob(server, server.addUserWithDevice("bob"));
    const std::string aliceName = alice.recordName();
    ASSERT_FALSE(aliceName.empty());
    EXPECT_NE(aliceName, bob.recordName());

    const ZoneID trip("Trip");
    ASSERT_TRUE(alice.saveZone(DatabaseScope::privateScope, trip)[0].result);
    const std::string content = contentOf(5000, 'a');
    const std::string hash = platform::SHA256::hexHash(content);
    ASSERT_TRUE(alice.upload(hash, content).back().complete());
    auto saved = alice.modify(DatabaseScope::privateScope, {withAsset(photo(trip, "p1"), hash, content.size())});
    ASSERT_FALSE(saved.error) << saved.error->text();

    // Alice's own fetch gives her a ticket that downloads the content.
    auto mine = alice.fetch(DatabaseScope::privateScope, RecordID("p1", trip));
    ASSERT_TRUE(mine[0].result) << mine[0].result.error().text();
    const std::string ticket = mine[0].result->get<Asset>("original")->fileURL().string();
    ASSERT_EQ(alice.download(ticket).valueOr(""), content);
    EXPECT_EQ(alice.download(ticket, 4000).valueOr(""), content.substr(4000));

    // Bob names her zone by its owner, in every database, and gets nothing of it.
    const ZoneID hers("Trip", aliceName);
    for (DatabaseScope scope : {DatabaseScope::privateScope, DatabaseScope::sharedScope}) {
        SCOPED_TRACE(static_cast<int>(scope));
        auto read = bob.fetch(scope, RecordID("p1", hers));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_FALSE(read[0].result);
        auto write = bob.modify(scope, {photo(hers, "p1")});
        ASSERT_EQ(write.saveResults.size(), 1u);
        EXPECT_FALSE(write.saveResults[0].result);
        auto remove = bob.modify(scope, {}, {RecordID("p1", hers)});
        ASSERT_EQ(remove.deleteResults.size(), 1u);
        EXPECT_FALSE(remove.deleteResults[0].result);
    }
    // His own zone of the same name is his, and stays apart from hers.
    ASSERT_TRUE(bob.saveZone(DatabaseScope::privateScope, trip)[0].result);
    EXPECT_FALSE(bob.fetch(DatabaseScope::privateScope, RecordID("p1", trip))[0].result);

    // Her blob's hash does not let him list it: he never uploaded it and his zone never had it.
    auto borrowed = bob.modify(DatabaseScope::privateScope, {withAsset(photo(trip, "b1"), hash, content.size())});
    ASSERT_EQ(borrowed.saveResults.size(), 1u);
    ASSERT_FALSE(borrowed.saveResults[0].result);
    EXPECT_EQ(borrowed.saveResults[0].result.error().code, static_cast<int>(ErrorCode::assetFileNotFound));

    // Her ticket is hers: not his, not altered, not for another blob.
    std::string altered = ticket;
    altered[ticket.find('.', 3) + 1] = altered[ticket.find('.', 3) + 1] == 'd' ? 'p' : 'd';
    std::string otherHash = ticket;
    otherHash.replace(otherHash.find(hash), 64, platform::SHA256::hexHash("other"));
    for (const auto& [name, t, who] : std::vector<std::tuple<const char*, std::string, Device*>>{
             {"his use of her ticket", ticket, &bob},
             {"environment changed", altered, &alice},
             {"hash changed", otherHash, &alice},
             {"made up", "v1.0123456789abcdef.d." + hash + ".5000.9999999999.00", &alice}}) {
        SCOPED_TRACE(name);
        auto got = who->download(t);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, static_cast<int>(ErrorCode::permissionFailure));
    }

    // Her share: he can neither read its invitation nor accept it, not being invited.
    grpc::ClientContext shareContext;
    alice.signIn(shareContext);
    pb::SaveShareRequest shareRequest;
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, trip);
    share.title = "Trip";
    sp::toMessage(share, shareRequest.mutable_share());
    pb::ShareReply shareReply;
    ASSERT_TRUE(alice.stub().SaveShare(&shareContext, shareRequest, &shareReply).ok());
    auto savedShare = sp::fromMessage(shareReply);
    ASSERT_TRUE(savedShare) << savedShare.error().text();
    ASSERT_FALSE(savedShare->url.empty());
    for (bool accept : {false, true}) {
        grpc::ClientContext ctx;
        bob.signIn(ctx);
        pb::ShareURLRequest request;
        request.set_url(savedShare->url);
        pb::ShareMetadataReply reply;
        ASSERT_TRUE((accept ? bob.stub().AcceptShare(&ctx, request, &reply) : bob.stub().FetchShareMetadata(&ctx, request, &reply)).ok());
        auto metadata = sp::fromMessage(reply);
        ASSERT_FALSE(metadata) << accept;
        EXPECT_EQ(metadata.error().code, static_cast<int>(ErrorCode::permissionFailure));
    }
    // And all the while her record is as she left it.
    auto still = alice.fetch(DatabaseScope::privateScope, RecordID("p1", trip));
    ASSERT_TRUE(still[0].result);
    EXPECT_EQ(*still[0].result->get<std::string>("title"), "Harbour");
}

TEST(StoreAccess, AnUploadResumesWhereTheServerGotToAndIsCheckedAgainstItsHash) {
    ThrowAwayServer server;
    Device alice(server, server.addUserWithDevice("alice"));
    const std::string content = contentOf(10000, 'x');
    const std::string hash = platform::SHA256::hexHash(content);

    auto first = alice.upload(hash, content, 4000);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().offset(), 0u);
    EXPECT_EQ(first.back().offset(), 4000u);
    EXPECT_FALSE(first.back().complete());

    auto resumed = alice.upload(hash, content);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front().offset(), 4000u);
    EXPECT_TRUE(resumed.back().complete());
    EXPECT_EQ(resumed.back().offset(), content.size());

    const ZoneID zone("Z");
    ASSERT_TRUE(alice.saveZone(DatabaseScope::privateScope, zone)[0].result);
    auto saved = alice.modify(DatabaseScope::privateScope, {withAsset(photo(zone, "p"), hash, content.size())});
    ASSERT_FALSE(saved.error) << saved.error->text();
    auto fetched = alice.fetch(DatabaseScope::privateScope, RecordID("p", zone));
    ASSERT_TRUE(fetched[0].result);
    EXPECT_EQ(alice.download(fetched[0].result->get<Asset>("original")->fileURL().string()).valueOr(""), content);

    // Content that does not match the hash it was sent under is refused, and no record can
    // name it.
    const std::string claimed = platform::SHA256::hexHash("what it claims to be");
    auto forged = alice.upload(claimed, contentOf(3000, 'f'));
    ASSERT_FALSE(forged.empty());
    EXPECT_TRUE(forged.back().failed());
    EXPECT_FALSE(forged.back().complete());
    auto named = alice.modify(DatabaseScope::privateScope, {withAsset(photo(zone, "q"), claimed, 3000)});
    ASSERT_FALSE(named.saveResults[0].result);
    EXPECT_EQ(named.saveResults[0].result.error().code, static_cast<int>(ErrorCode::assetFileNotFound));

    // More bytes than the upload named are refused too.
    const std::string small = "tiny";
    grpc::ClientContext ctx;
    alice.signIn(ctx);
    auto stream = alice.stub().UploadAsset(&ctx);
    pb::UploadMessage start;
    start.mutable_start()->set_content_hash(platform::SHA256::hexHash(small));
    start.mutable_start()->set_size(small.size());
    pb::UploadAck ack;
    ASSERT_TRUE(stream->Write(start) && stream->Read(&ack));
    pb::UploadMessage tooMuch;
    tooMuch.set_chunk(small + small);
    ASSERT_TRUE(stream->Write(tooMuch) && stream->Read(&ack));
    EXPECT_TRUE(ack.failed());
    stream->WritesDone();
    (void)stream->Finish();
}

// Small blobs go up without a round trip each: their bytes follow their start at once, and the
// server answers each blob once, in order, after checking it against its hash. A part left by an
// earlier broken upload is not taken for the start of a blob sent whole.
TEST(StoreAccess, BlobsSentWholeAreAnsweredInOrderOnceEachIsChecked) {
    ThrowAwayServer server;
    Device alice(server, server.addUserWithDevice("alice"));
    const std::string first = contentOf(2500, 'a'), second = contentOf(1200, 'b'), forged = contentOf(1800, 'c');
    const std::string firstHash = platform::SHA256::hexHash(first), secondHash = platform::SHA256::hexHash(second);
    const std::string claimed = platform::SHA256::hexHash("what it claims to be");
    ASSERT_FALSE(alice.upload(secondHash, second, 600).back().complete());

    // The same content twice in a save (two copies of one photo) is answered twice.
    auto acks = alice.uploadWhole({{firstHash, first}, {firstHash, first}, {secondHash, second}, {claimed, forged}});
    ASSERT_EQ(acks.size(), 4u);
    EXPECT_TRUE(acks[0].complete());
    EXPECT_EQ(acks[0].offset(), first.size());
    EXPECT_TRUE(acks[1].complete()) << acks[1].error().ShortDebugString();
    EXPECT_TRUE(acks[2].complete());
    EXPECT_TRUE(acks[3].failed());
    EXPECT_FALSE(acks[3].complete());

    const ZoneID zone("Z");
    ASSERT_TRUE(alice.saveZone(DatabaseScope::privateScope, zone)[0].result);
    auto saved = alice.modify(DatabaseScope::privateScope, {withAsset(photo(zone, "p1"), firstHash, first.size()),
                                                            withAsset(photo(zone, "p2"), secondHash, second.size())});
    ASSERT_FALSE(saved.error) << saved.error->text();
    auto named = alice.modify(DatabaseScope::privateScope, {withAsset(photo(zone, "p3"), claimed, forged.size())});
    ASSERT_FALSE(named.saveResults[0].result);
    EXPECT_EQ(named.saveResults[0].result.error().code, static_cast<int>(ErrorCode::assetFileNotFound));
    auto fetched = alice.fetch(DatabaseScope::privateScope, RecordID("p2", zone));
    ASSERT_TRUE(fetched[0].result);
    EXPECT_EQ(alice.download(fetched[0].result->get<Asset>("original")->fileURL().string()).valueOr(""), second);
}

// The device's right is checked on every message of an upload under way, not only when the
// stream opened: revoked between two chunks, the next one is refused.
TEST(StoreAccess, ADeviceRevokedDuringItsUploadIsRefusedAtItsNextChunk) {
    ThrowAwayServer server;
    Device alice(server, server.addUserWithDevice("alice"));
    const std::string content = contentOf(3000, 'r');
    grpc::ClientContext ctx;
    alice.signIn(ctx);
    auto stream = alice.stub().UploadAsset(&ctx);
    pb::UploadMessage start;
    start.mutable_start()->set_content_hash(platform::SHA256::hexHash(content));
    start.mutable_start()->set_size(content.size());
    pb::UploadMessage chunk;
    chunk.set_chunk(content.substr(0, 1000));
    pb::UploadAck ack;
    ASSERT_TRUE(stream->Write(start) && stream->Read(&ack));
    ASSERT_TRUE(stream->Write(chunk) && stream->Read(&ack));
    ASSERT_EQ(ack.offset(), 1000u);

    auto devices = server.registry().devices("alice");
    ASSERT_TRUE(devices);
    ASSERT_TRUE(server.registry().revokeDevice("alice", devices->front().id));
    chunk.set_chunk(content.substr(1000, 1000));
    (void)stream->Write(chunk);
    while (stream->Read(&ack)) EXPECT_LT(ack.offset(), 2000u);
    const grpc::Status ended = stream->Finish();
    EXPECT_EQ(ended.error_code(), grpc::StatusCode::UNAUTHENTICATED) << ended.error_message();
}

}  // namespace
}  // namespace vt::storeserver::test
