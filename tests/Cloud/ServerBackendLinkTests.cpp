// SPDX-License-Identifier: GPL-3.0-or-later
// What the client itself does on the link to a store server, against a small stand-in service
// that breaks the link where the real server would not on its own: uploads and downloads that
// break half-way, refused tokens, the server's bounds, a change stream whose server goes away,
// and certificates from the wrong authority.
#include "Cloud/Client/Container.h"
#include "Cloud/Client/DeviceTokenFile.h"
#include "Cloud/Remote/DeviceEnrolment.h"
#include "Cloud/Remote/KeptUploads.h"
#include "Cloud/Remote/ServerBackend.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/SHA256.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "TestAuthority.h"
#include "support/TestEnvironment.h"

#include <StoreProtocol/store_service.grpc.pb.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

namespace vt::cloud::test::server_link {
namespace {

namespace fs = std::filesystem;
namespace pb = vantrel::store::v1;
using namespace std::chrono_literals;

constexpr const char* token = "device-token-of-alice";

// Only what these tests ask for; everything else is the generated UNIMPLEMENTED.
class StandInService final : public pb::Store::Service {
public:
    // gRPC runs the handlers on threads of its own while the test thread sets up and reads the
    // fields below. The mutex is not recursive: work passed to locked() must not call locked() or
    // signal().
    std::mutex mutex;
    // Wakes waiting change streams when a signal is queued. Cancellation and revocation do not
    // notify it, so WatchChanges also wakes by itself.
    std::condition_variable changed;
    // The tests set the stand-in up and read what it got as its handlers do: under its lock.
    template <class Work>
    auto locked(Work work) {
        // The result is returned by value, so a caller that asks for a container gets its own
        // copy, made before the lock is released.
        std::lock_guard lock(mutex);
        return work();
    }
    // Uploads: what the server holds of each blob, and the offsets each attempt started from.
    std::map<std::string, std::string> held;
    // One entry for each start message, holding the bytes already there at that moment. A blob
    // sent in one go adds a single 0; one that broke at 262144 bytes adds 0 and then 262144.
    std::vector<std::uint64_t> uploadStarts;
    // SIZE_MAX stands for no break, as no blob gets that long. The handler puts it back before it
    // fails, so the next attempt goes through.
    std::size_t breakUploadAfterBytes = SIZE_MAX;  // once: the link breaks there
    // Downloads by ticket: the bytes served, and where the first attempt breaks.
    std::map<std::string, std::string> blobs;
    // Counted from the offset the request asks for, not from the start of the blob; SIZE_MAX again
    // means no break.
    std::size_t breakDownloadAfterBytes = SIZE_MAX;
    std::vector<std::uint64_t> downloadOffsets;
    // Sent back whatever the request asks for, so a test must add its results in the order in
    // which it will request the records.
    pb::RecordResults fetchReply;
    // FetchAllZones answers with this status (and the retry-after trailer when set).
    grpc::Status zonesStatus = grpc::Status::OK;
    std::string retryAfter;
    // Change stream: signals to send, and the open streams.
    int pendingSignals = 0;
    // Raised when WatchChanges starts and lowered on both of its ways out, so it falls back to 0
    // once a stopped server has ended its streams.
    int openStreams = 0;
    bool enrolAccepts = false;
    // The device's token is revoked: open streams end with UNAUTHENTICATED.
    bool revoked = false;

    // Metadata values are not null-terminated, so the text is built from pointer and length. The
    // whole value must match, "Bearer " included.
    static bool signedIn(grpc::ServerContext* context) {
        auto found = context->client_metadata().find("authorization");
        return found != context->client_metadata().end() &&
               std::string(found->second.data(), found->second.size()) == std::string("Bearer ") + token;
    }

    grpc::Status UserRecordID(grpc::ServerContext* context, const pb::Empty*, pb::UserRecordReply* reply) override {
        // The only handler that looks at the token. The others answer whoever calls, so a token
        // refused here shows up in opening a back end and in the enrolment check.
        if (!signedIn(context)) return {grpc::StatusCode::UNAUTHENTICATED, "unknown device"};
        reply->mutable_user_record()->set_record_name("_alice");
        return grpc::Status::OK;
    }

    grpc::Status Enrol(grpc::ServerContext*, const pb::EnrolRequest* request, pb::EnrolReply* reply) override {
        // The flag is shared with the test thread and read under the lock; the request belongs to
        // this call alone. A closed enrolment and a wrong code give the same answer.
        if (!locked([&] { return enrolAccepts; }) || request->code() != "GOOD-CODE") return {grpc::StatusCode::PERMISSION_DENIED, "no such code"};
        reply->set_device_token(token);
        reply->set_device_id("d1");
        reply->set_user_name("alice");
        return grpc::Status::OK;
    }

    grpc::Status FetchAllZones(grpc::ServerContext* context, const pb::ScopeRequest*, pb::AllZonesReply*) override {
        std::lock_guard lock(mutex);
        // Trailing metadata travels with the final status, also when that status is an error, so
        // it has to be added before the return.
        if (!retryAfter.empty()) context->AddTrailingMetadata("vantrel-retry-after", retryAfter);
        return zonesStatus;
    }

    grpc::Status UploadAsset(grpc::ServerContext*, grpc::ServerReaderWriter<pb::UploadAck, pb::UploadMessage>* stream) override {
        // Blob after blob, each acknowledged complete once its bytes are all there.
        pb::UploadMessage message;
        while (stream->Read(&message)) {
            if (!message.has_start()) return {grpc::StatusCode::INVALID_ARGUMENT, "no start"};
            // A copy, not a reference: the inner loop reads chunks into the same message and would
            // overwrite the start's hash and size.
            const auto start = message.start();
            std::string* blob;
            pb::UploadAck ack;
            {
                std::lock_guard lock(mutex);
                // An unknown hash gets an empty blob here. The pointer stays valid while other
                // uploads add entries, because a std::map does not move its elements; the bytes
                // behind it still need the lock.
                blob = &held[start.content_hash()];
                uploadStarts.push_back(blob->size());
                ack.set_offset(blob->size());
            }
            // This first acknowledgement comes before any chunk is read and tells the client where
            // to go on: 0 for a new blob, 262144 for one that broke after that many bytes.
            stream->Write(ack);
            // The size is tested first, so a blob that is already whole reads nothing more;
            // otherwise Read would swallow the start of the next blob. The lock is let go before
            // Read, which can block until the client sends.
            while (locked([&] { return blob->size() < start.size(); }) && stream->Read(&message)) {
                std::lock_guard lock(mutex);
                blob->append(message.chunk());
                // Looks at all the bytes held, earlier attempts included. The chunk that reaches
                // the bound is kept but gets no acknowledgement of its own, so the client learns
                // of it only from the offset that answers its next start.
                if (blob->size() >= breakUploadAfterBytes) {
                    breakUploadAfterBytes = SIZE_MAX;
                    return {grpc::StatusCode::UNAVAILABLE, "link broke"};
                }
                ack.set_offset(blob->size());
                stream->Write(ack);
            }
            std::lock_guard lock(mutex);
            // Also reached when the client stops half-way: the blob is then short and the
            // acknowledgement says it is not complete. The right length with the wrong hash is not
            // complete either.
            ack.set_complete(blob->size() == start.size() && platform::SHA256::hexHash(*blob) == start.content_hash());
            stream->Write(ack);
        }
        return grpc::Status::OK;
    }

    grpc::Status ModifyRecords(grpc::ServerContext*, const pb::ModifyRecordsRequest* request,
                               pb::ModifyRecordsReply* reply) override {
        // Nothing is stored: each record goes straight back in the order it came, with a change
        // tag and the mark of server state added. A test that fetches it later must fill
        // fetchReply itself.
        for (const auto& record : request->records_to_save()) {
            auto* result = reply->add_save_results();
            *result->mutable_key() = record.id();
            *result->mutable_record() = record;
            result->mutable_record()->set_change_tag("t1");
            result->mutable_record()->set_has_server_state(true);
        }
        return grpc::Status::OK;
    }

    grpc::Status FetchRecords(grpc::ServerContext*, const pb::FetchRecordsRequest*, pb::RecordResults* reply) override {
        std::lock_guard lock(mutex);
        *reply = fetchReply;
        return grpc::Status::OK;
    }

    grpc::Status DownloadAsset(grpc::ServerContext*, const pb::DownloadRequest* request,
                               grpc::ServerWriter<pb::DownloadChunk>* writer) override {
        std::string data;
        {
            std::lock_guard lock(mutex);
            // Noted before the break is decided, so a failed attempt leaves its offset too.
            downloadOffsets.push_back(request->offset());
            // An unknown ticket reads as an empty blob. The offset may equal the blob's size,
            // which leaves nothing to send, but must not exceed it, or substr throws. The copy
            // lets the last write happen without the lock.
            data = blobs[request->download_ticket()].substr(request->offset());
            // With a bound of 7 and a blob of 20 bytes, the first attempt sends 7 bytes and fails.
            // The retry asks for offset 7 and gets the other 13 in one chunk, as the bound is back
            // at SIZE_MAX.
            if (breakDownloadAfterBytes < data.size()) {
                data.resize(breakDownloadAfterBytes);
                breakDownloadAfterBytes = SIZE_MAX;
                pb::DownloadChunk chunk;
                chunk.set_data(data);
                writer->Write(chunk);
                return {grpc::StatusCode::UNAVAILABLE, "link broke"};
            }
        }
        pb::DownloadChunk chunk;
        chunk.set_data(data);
        writer->Write(chunk);
        return grpc::Status::OK;
    }

    grpc::Status WatchChanges(grpc::ServerContext* context, const pb::WatchRequest*,
                              grpc::ServerWriter<pb::ChangeSignal>* writer) override {
        // A unique_lock, since the loop gives it up while it writes and while it waits.
        std::unique_lock lock(mutex);
        ++openStreams;
        changed.notify_all();
        // True once the client has gone or the server's shutdown has run out of time. This is what
        // ends a stream on an otherwise idle server.
        while (!context->IsCancelled()) {
            if (revoked) {
                --openStreams;
                return {grpc::StatusCode::UNAUTHENTICATED, "device revoked"};
            }
            if (pendingSignals > 0) {
                // Taken off the count before the lock is let go, so two open streams cannot both
                // send it: each signal reaches one stream.
                --pendingSignals;
                // Write may block, and signal() and the other handlers need the mutex meanwhile.
                // Going round again afterwards checks cancellation, revocation and further signals
                // before the next wait.
                lock.unlock();
                writer->Write(pb::ChangeSignal{});
                lock.lock();
                continue;
            }
            // The time limit matters: nothing notifies the variable when a call is cancelled or a
            // test sets revoked, so both are noticed by looking again every 20 ms.
            changed.wait_for(lock, 20ms);
        }
        --openStreams;
        return grpc::Status::OK;
    }

    void signal() {
        std::lock_guard lock(mutex);
        // The count outlives the notification, so a signal given before a stream is open is sent
        // once one opens.
        ++pendingSignals;
        changed.notify_all();
    }
};

// The stand-in on a Unix socket or on 127.0.0.1 with TLS; stopped and started again on the same
// address.
class StandInServer {
public:
    // The authority is not owned and must outlive the server, since each start() reads its key and
    // certificate again. Null selects the Unix socket without TLS. Port 0 lets the system choose a
    // free port.
    explicit StandInServer(const TestAuthority* tls = nullptr) : tls_(tls) {
        address_ = tls ? "127.0.0.1:0" : "unix:" + (dir_.path() / "store.sock").string();
        start();
    }
    ~StandInServer() { stop(); }
    void start() {
        grpc::ServerBuilder builder;
        std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
        if (tls_) {
            grpc::SslServerCredentialsOptions options;
            options.pem_key_cert_pairs.push_back({tls_->serverKey, tls_->serverCertificate});
            credentials = grpc::SslServerCredentials(options);
        }
        builder.AddListeningPort(address_, credentials, &port_);
        builder.RegisterService(&service);
        server_ = builder.BuildAndStart();
        // A fatal assertion leaves only start(), so the constructor still finishes. server_ is
        // then null, which stop() accepts.
        ASSERT_TRUE(server_) << "the stand-in does not listen on " << address_;
        if (tls_ && address_.ends_with(":0")) address_ = "127.0.0.1:" + std::to_string(port_);
    }
    void stop() {
        // Makes a second stop harmless, as when a test has stopped the server and the destructor
        // follows.
        if (!server_) return;
        // A change stream does not end by itself, so Shutdown gets a deadline: after one second
        // the calls still open are cancelled and WatchChanges sees it.
        server_->Shutdown(std::chrono::system_clock::now() + 1s);
        server_.reset();
    }
    const std::string& address() const { return address_; }
    const fs::path& folder() const { return dir_.path(); }

    // Belongs to this object and not to the gRPC server, so what it holds and its settings survive
    // stop() and start(). Declared before server_, it also outlives it.
    StandInService service;

private:
    const TestAuthority* tls_;
    vt::test::TempDir dir_;
    std::string address_;
    int port_ = 0;
    std::unique_ptr<grpc::Server> server_;
};

std::shared_ptr<remote::ServerBackend> openOn(const StandInServer& server, const std::string& deviceToken = token) {
    remote::ServerConnection connection{server.address(), {}, deviceToken, Environment::development, 10s};
    auto opened = remote::ServerBackend::open(connection, server.folder() / "downloads");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    return opened ? *opened : nullptr;
}

// Waits on a condition another thread makes true; the bound only ends a broken test.
bool eventually(const std::function<bool()>& done) {
    // The steady clock keeps the bound true when the system time is changed. The condition is
    // called over and over from this thread, so it must be quick and take whatever lock its data
    // needs.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ServerBackendLink, AnUploadThatBreaksResumesFromWhatTheServerAcknowledged) {
    StandInServer server;
    auto backend = openOn(server);
    ASSERT_TRUE(backend);
    // Larger than a blob sent whole, so it resumes; the link breaks once the server holds the
    // first chunk.
    std::string content;
    // At least 1,311,720 bytes: five times 262144 and 1000 more, so the content does not end on a
    // multiple of 256 KiB. The running numbers make its parts differ, so a chunk lost, doubled or
    // misplaced would change the content.
    for (int i = 0; content.size() < 5 * 256 * 1024 + 1000; ++i) content += std::to_string(i) + ",";
    const fs::path file = server.folder() / "original.raw";
    vt::test::writeFile(file, content);
    server.service.locked([&] { server.service.breakUploadAfterBytes = 256 * 1024; });

    Record photo("VTAsset", RecordID("p1", ZoneID("VantrelLibrary")));
    photo.set("original", Asset(file));
    photo.set("preview", Asset(file));  // the same file goes up once
    ModifyRequest request;
    request.recordsToSave = {photo};
    auto result = backend->modifyRecords(DatabaseScope::privateScope, request);
    ASSERT_FALSE(result.error) << result.error->text();
    const std::string hash = platform::SHA256::hexHash(content);
    server.service.locked([&] {
        EXPECT_EQ(server.service.held[hash], content);
        // Two starts in all: the first attempt and its resumption. Sending the preview's identical
        // bytes as well would have added a third.
        EXPECT_EQ(server.service.uploadStarts, (std::vector<std::uint64_t>{0, 256 * 1024})) << "sent again from the start";
    });
    // The saved record names the caller's own file, not a download of what was just sent.
    const Asset* saved = result.saveResults.at(0).result->get<Asset>("original");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileURL(), file);
    EXPECT_EQ(saved->contentHash(), hash);
}

TEST(ServerBackendLink, FetchedAssetsAreLocalFilesThatMatchTheirHash) {
    StandInServer server;
    auto backend = openOn(server);
    ASSERT_TRUE(backend);
    const std::string good = "the original's bytes";
    server.service.locked([&] {
        // Both texts are 20 bytes long, so the bad one passes any check of its size and only the
        // hash can tell it apart.
        server.service.blobs = {{"ticket-good", good}, {"ticket-bad", "tampered bytes here!"}};
        server.service.breakDownloadAfterBytes = 7;
    });
    for (const auto& [name, ticket] : {std::pair{"good", "ticket-good"}, std::pair{"bad", "ticket-bad"}}) {
        Record record("VTAsset", RecordID(name, ZoneID("VantrelLibrary")));
        // Both records claim the hash and size of the good bytes; only their tickets lead to
        // different content.
        record.set("original", Asset::stored(platform::SHA256::hexHash(good), good.size()));
        storeprotocol::AssetMapping ticketed;
        // Supplies the ticket when the record is turned into a message, as a server does for an
        // asset it offers for download. Each pass captures its own ticket.
        ticketed.outgoing = [ticket](const Asset& asset) -> CloudResult<storeprotocol::AssetReference> {
            return storeprotocol::AssetReference{asset.contentHash(), asset.size(), ticket};
        };
        server.service.locked([&] {
            auto* item = server.service.fetchReply.add_results();
            storeprotocol::toMessage(record.recordID(), item->mutable_key());
            EXPECT_TRUE(storeprotocol::toMessage(record, item->mutable_record(), ticketed));
        });
    }
    auto fetched = backend->fetchRecords(DatabaseScope::privateScope,
                                         {RecordID("good", ZoneID("VantrelLibrary")), RecordID("bad", ZoneID("VantrelLibrary"))},
                                         std::nullopt);
    ASSERT_EQ(fetched.size(), 2u);
    ASSERT_TRUE(fetched[0].result) << fetched[0].result.error().text();
    // Only the path is copied out. The fetched record stays the holder of the local file until the
    // vector is cleared below.
    fs::path local = fetched[0].result->get<Asset>("original")->fileURL();
    EXPECT_EQ(vt::test::readFile(local), good);
    const auto offsets = server.service.locked([&] { return server.service.downloadOffsets; });
    // At least two, because the bad record's download adds to the list as well. The first two
    // entries belong to the good one: its broken attempt and the retry.
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_EQ(offsets.front(), 0u);
    EXPECT_EQ(offsets.at(1), 7u) << "the broken download goes on from what was written";
    EXPECT_FALSE(fetched[1].result) << "bytes that do not match the hash are no asset";
    fetched.clear();
    EXPECT_FALSE(fs::exists(local)) << "the copy goes with its last holder";
}

TEST(ServerBackendLink, AFetchedBlobThisDeviceUploadedIsTakenFromWhatItSentWhateverTheCallerDidToItsFile) {
    StandInServer server;
    auto backend = openOn(server);
    ASSERT_TRUE(backend);
    // A staging file the caller removes once it is saved, and one it writes into afterwards.
    struct Case {
        const char* name;
        std::string content;
        fs::path file;
    };
    // The order counts: further down the first file is removed and the second is written into.
    std::vector<Case> cases = {{"removed", "the preview this device made", server.folder() / "removed.jpg"},
                               {"edited", "the thumbnail this device made", server.folder() / "edited.jpg"}};
    Record photo("VTAsset", RecordID("p1", ZoneID("VantrelLibrary")));
    for (const auto& c : cases) {
        vt::test::writeFile(c.file, c.content);
        photo.set(c.name, Asset(c.file));
    }
    ModifyRequest request;
    request.recordsToSave = {photo};
    ASSERT_FALSE(backend->modifyRecords(DatabaseScope::privateScope, request).error);

    // The same record comes back, as the zone's changes bring a device its own saves.
    storeprotocol::AssetMapping ticketed;
    ticketed.outgoing = [](const Asset& asset) -> CloudResult<storeprotocol::AssetReference> {
        return storeprotocol::AssetReference{asset.contentHash(), asset.size(), "ticket-" + asset.contentHash()};
    };
    Record stored = photo;
    // Replaces the assets that name local files by hash and size alone, so the reply gives no hint
    // of where the bytes lie on this computer.
    for (const auto& c : cases) stored.set(c.name, Asset::stored(platform::SHA256::hexHash(c.content), c.content.size()));
    server.service.locked([&] {
        // The server could serve these blobs correctly, so right content alone would not prove
        // that the kept copy was used. The count of downloads does.
        for (const auto& c : cases) server.service.blobs["ticket-" + platform::SHA256::hexHash(c.content)] = c.content;
        auto* item = server.service.fetchReply.add_results();
        storeprotocol::toMessage(photo.recordID(), item->mutable_key());
        EXPECT_TRUE(storeprotocol::toMessage(stored, item->mutable_record(), ticketed));
    });
    // A failed fetch is recorded and gives an empty record, so the callers' check for the asset
    // then stops the test.
    auto fetch = [&] {
        auto fetched = backend->fetchRecords(DatabaseScope::privateScope, {photo.recordID()}, std::nullopt);
        EXPECT_TRUE(fetched.at(0).result) << fetched.at(0).result.error().text();
        return fetched.at(0).result ? *fetched.at(0).result : Record();
    };
    auto downloads = [&] { return server.service.locked([&] { return server.service.downloadOffsets.size(); }); };
    {
        // Lives in a block of its own, so its copies have no holder here by the time the second
        // fetch runs.
        const Record copied = fetch();
        for (const auto& c : cases) {
            const Asset* asset = copied.get<Asset>(c.name);
            ASSERT_TRUE(asset);
            EXPECT_NE(asset->fileURL(), c.file) << "a copy of its own, never the caller's file";
            EXPECT_EQ(vt::test::readFile(asset->fileURL()), c.content);
        }
        EXPECT_EQ(downloads(), 0u) << "downloaded what was on this computer";
    }
    // The caller's files go, or are written into in place: what was sent is still at hand.
    fs::remove(cases[0].file);
    {
        // Opening for both reading and writing does not truncate. The six letters overwrite "the
        // th" in the same file, so a hard link to it would show the change too, which replacing
        // the file would not.
        std::ofstream edit(cases[1].file, std::ios::binary | std::ios::in | std::ios::out);
        edit << "EDITED";
    }
    const Record again = fetch();
    for (const auto& c : cases) {
        const Asset* asset = again.get<Asset>(c.name);
        ASSERT_TRUE(asset);
        EXPECT_EQ(vt::test::readFile(asset->fileURL()), c.content) << c.name;
    }
    EXPECT_EQ(downloads(), 0u);
}

TEST(ServerBackendLink, KeptUploadsHoldNoMoreDiskThanTheirBoundAndNothingOnceTheyGo) {
    vt::test::TempDir dir;
    auto filesUnder = [](const fs::path& folder) {
        std::size_t n = 0;
        std::error_code ec;
        // The error_code forms keep a missing folder from throwing: it counts as no files, which
        // the last check of the test may meet.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
        return n;
    };
    const fs::path folder = dir.path() / "kept";
    {
        // The bound is 10 bytes and each blob has 5: "a" and "b" fill it exactly, and "c" would
        // make 15, so "a" goes and 10 remain.
        remote::KeptUploads kept(folder, 10);
        for (const char* name : {"a", "b", "c"}) {
            vt::test::writeFile(dir.path() / name, std::string("blob") + name);
            kept.keep(name, 5, dir.path() / name);
            // With the caller's file gone, the reads below can only succeed on what was kept.
            fs::remove(dir.path() / name);
        }
        EXPECT_FALSE(kept.find("a")) << "the oldest goes once the bound is passed";
        for (const char* name : {"b", "c"}) {
            ASSERT_TRUE(kept.find(name));
            EXPECT_EQ(vt::test::readFile(kept.find(name)->file), std::string("blob") + name);
        }
        EXPECT_EQ(filesUnder(folder), 2u);
        // A blob larger than the bound is known by its caller's file alone.
        vt::test::writeFile(dir.path() / "large", "larger than ten bytes");
        kept.keep("large", 21, dir.path() / "large");
        ASSERT_TRUE(kept.find("large"));
        EXPECT_EQ(kept.find("large")->file, dir.path() / "large");
        // Not exact, because the caller may still change that file. The next check shows that
        // these 21 bytes pushed nothing out.
        EXPECT_FALSE(kept.find("large")->exact);
        EXPECT_TRUE(kept.find("b"));
        // An upload's own copy is taken over, and counts against the bound as a link does.
        auto copies = kept.copyFolder();
        ASSERT_TRUE(copies);
        vt::test::writeFile(*copies / "upload-d", "blob");
        // The caller's file "d" never exists here, so the copy handed over is the only source of
        // the bytes. 5, 5 and 4 bytes would make 14, so "b" goes and 9 remain, although it was
        // looked up just before: a lookup does not renew a blob.
        kept.keep("d", 4, dir.path() / "d", *copies / "upload-d");
        ASSERT_TRUE(kept.find("d"));
        EXPECT_TRUE(kept.find("d")->exact);
        EXPECT_EQ(kept.find("d")->file, *copies / "upload-d");
        EXPECT_FALSE(kept.find("b"));
        EXPECT_EQ(filesUnder(folder), 2u);
    }
    // The kept uploads are destroyed with the block above and take their files with them, the copy
    // they took over included.
    EXPECT_EQ(filesUnder(folder), 0u);
}

TEST(ServerBackendLink, ARequestWhoseTextsAreNotUTF8IsRefusedBeforeItIsSent) {
    StandInServer server;
    auto backend = openOn(server);
    ASSERT_TRUE(backend);
    // C3 opens a two-byte character, but 28 is an opening bracket and cannot continue it. The
    // length is given, so exactly these two bytes are taken.
    const std::string bad("\xC3\x28", 2);
    Record inName("VTAsset", RecordID("p" + bad, ZoneID("VantrelLibrary")));
    Record inKey("VTAsset", RecordID("p2", ZoneID("VantrelLibrary")));
    inKey.set("title" + bad, std::string("Harbour"));
    Record inText("VTAsset", RecordID("p3", ZoneID("VantrelLibrary")));
    inText.set("keywords", StringList{"harbour", "dusk" + bad});
    for (const auto& [name, record] : {std::pair{"record name", inName}, std::pair{"field's key", inKey}, std::pair{"text in a field", inText}}) {
        SCOPED_TRACE(name);
        ModifyRequest request;
        request.recordsToSave = {record};
        ModifyResult result = backend->modifyRecords(DatabaseScope::privateScope, request);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, static_cast<int>(ErrorCode::invalidArguments)) << result.error->text();
    }
    // The same record with its texts whole goes.
    Record good("VTAsset", RecordID("p4", ZoneID("VantrelLibrary")));
    good.set("title", std::string("Harbour at dusk"));
    good.set("keywords", StringList{"harbour", "dusk"});
    ModifyRequest request;
    request.recordsToSave = {good};
    EXPECT_FALSE(backend->modifyRecords(DatabaseScope::privateScope, request).error);
}

TEST(ServerBackendLink, TheLinksFailuresBecomeTheClientsCodes) {
    StandInServer server;
    EXPECT_EQ(remote::ServerBackend::open({server.address(), {}, "guessed", Environment::development, 10s},
                                          server.folder()).error().code, 9);
    auto backend = openOn(server);
    ASSERT_TRUE(backend);
    // Atomic, because the handler may run on a thread of the back end's.
    std::atomic<int> signedOut = 0;
    backend->setSignedOutHandler([&](const CloudError&) { ++signedOut; });
    struct Case {
        grpc::Status status;
        std::string retryAfter;
        int code;
        std::optional<double> wait;
    } cases[] = {
        {{grpc::StatusCode::RESOURCE_EXHAUSTED, "calls per second"}, "2.5", 7, 2.5},
        {{grpc::StatusCode::RESOURCE_EXHAUSTED, "message larger than max"}, "", 27, std::nullopt},
        {{grpc::StatusCode::UNAUTHENTICATED, "device revoked"}, "", 9, std::nullopt},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(server.service.mutex);
            server.service.zonesStatus = c.status;
            server.service.retryAfter = c.retryAfter;
        }
        auto answer = backend->fetchAllZones(DatabaseScope::privateScope);
        ASSERT_FALSE(answer) << c.status.error_message();
        EXPECT_EQ(answer.error().code, c.code) << c.status.error_message();
        EXPECT_EQ(answer.error().retryAfterSeconds, c.wait) << c.status.error_message();
    }
    // Exactly one, so neither of the two exhausted answers before it counted as a sign-out.
    EXPECT_EQ(signedOut.load(), 1) << "a refused token signs the device out";
    EXPECT_EQ(backend->userRecordID().error().code, 9);

    server.stop();
    // An unreachable server gives its own code even after the sign-out, so the two failures stay
    // distinct.
    EXPECT_EQ(backend->fetchAllZones(DatabaseScope::privateScope).error().code, 3);
}

TEST(ServerBackendLink, ChangeSignalsArriveAndTheStreamComesBackWithItsServer) {
    auto server = std::make_unique<StandInServer>();
    auto backend = openOn(*server);
    ASSERT_TRUE(backend);
    std::atomic<int> changes = 0;
    std::mutex mutex;
    std::vector<bool> availability;
    backend->setRemoteChangeHandler([&] { ++changes; });
    backend->setAvailabilityHandler([&](bool available) {
        std::lock_guard lock(mutex);
        availability.push_back(available);
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(server->service.mutex);
        return server->service.openStreams == 1;
    }));
    server->service.signal();
    ASSERT_TRUE(eventually([&] { return changes.load() == 1; }));

    // The change stream is still open, so this lasts until the shutdown's one-second deadline
    // cancels it.
    server->stop();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        // The empty check comes first, as back() on an empty vector is undefined.
        return !availability.empty() && !availability.back();
    }));
    // Listens on the same socket path with the same service object, so the back end finds it again
    // without being told anything.
    server->start();
    // A vector<bool>'s element is a proxy: it is read into a bool while the lock is held.
    ASSERT_TRUE(eventually([&]() -> bool {
        std::lock_guard lock(mutex);
        return availability.back();
    }));
    // What changed while it was away is fetched: its return counts as a change.
    EXPECT_TRUE(eventually([&] { return changes.load() >= 2; }));
    // The handlers hold references to the counter, the mutex and the vector, which are declared
    // after the back end and would otherwise be destroyed before it.
    backend.reset();  // ends its stream at once
}

// The program's container opens the server that cloud.json names, in the background, and shows no
// account once the server revokes the device on its open stream. Settings it cannot follow open
// nothing, so nothing is written.
TEST(ServerBackendLink, TheContainerFollowsTheServerAndItsVerdictOnTheDevice) {
    StandInServer server;
    // What earlier tests of this process left in the scratch home, so that anything there now
    // was made here.
    fs::remove_all(platform::Paths::appSupportFolder() / "Cloud");
    fs::create_directories(CloudSettings::file().parent_path());
    // Names the server back end but no address, so there is nothing to connect to.
    vt::test::writeFile(CloudSettings::file(), R"({"backend": "server"})");
    auto refused = Container::withSettings(Container::libraryContainerIdentifier, Environment::development,
                                           Container::Connecting::inBackground);
    EXPECT_EQ(refused->accountStatus(), AccountStatus::noAccount);
    EXPECT_NE(refused->backend().error().description.find(CloudSettings::serverSection), std::string::npos);
    EXPECT_FALSE(fs::exists(platform::Paths::appSupportFolder() / "Cloud")) << "no store was made instead";
    refused.reset();  // it would follow the settings below as well

    // Written before the container opens, which has no other source for the device's token in this
    // test.
    ASSERT_TRUE(DeviceTokenFile::write(token));
    vt::test::writeFile(CloudSettings::file(), R"({"backend": "server", "address": ")" + server.address() + R"("})");
    auto container = Container::withSettings(Container::libraryContainerIdentifier, Environment::development,
                                             Container::Connecting::inBackground);
    // The container connects in the background, so the account appears some time after
    // withSettings returns.
    ASSERT_TRUE(eventually([&] { return container->accountStatus() == AccountStatus::available; }));
    ASSERT_TRUE(container->userRecordID());
    EXPECT_EQ(container->userRecordID()->recordName, "_alice");
    // Revocation is noticed only inside an open change stream, so the test waits for one before it
    // sets the flag.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(server.service.mutex);
        return server.service.openStreams == 1;
    }));
    {
        std::lock_guard lock(server.service.mutex);
        // No notification is needed: the stream looks at the flag at least every 20 ms while it is
        // idle.
        server.service.revoked = true;
    }
    EXPECT_TRUE(eventually([&] { return container->accountStatus() == AccountStatus::noAccount; }));
    EXPECT_EQ(container->userRecordID().error().code, 9);
    EXPECT_FALSE(fs::exists(platform::Paths::appSupportFolder() / "Cloud"));
    container.reset();  // before its settings go, or it would open the local store they then mean
    std::error_code ec;
    // With an error_code a file that cannot be removed does not throw. Both files are cleared
    // because later tests of this process share the scratch home.
    fs::remove(CloudSettings::file(), ec);
    fs::remove(DeviceTokenFile::file(), ec);
}

TEST(ServerBackendLink, EnrolmentTellsWhatWentWrong) {
    vt::test::TempDir dir;
    const TestAuthority authority = TestAuthority::make(dir / "right");
    ASSERT_EQ(authority.failure, "");
    fs::create_directories(dir / "wrong");
    // A second authority that did not sign the server's certificate; trusting it instead of the
    // right one must make the handshake fail.
    const TestAuthority stranger = TestAuthority::make(dir / "wrong");
    ASSERT_EQ(stranger.failure, "");
    StandInServer server(&authority);
    // Started only to be given a port and then stopped, which leaves a well-formed address where
    // this test has nothing listening.
    StandInServer closed(&authority);
    const std::string closedAddress = closed.address();
    closed.stop();

    using remote::DeviceEnrolment;
    using remote::ServerFailure;
    struct Case {
        std::string address;
        fs::path authority;
        std::string code;
        bool accepts;
        std::optional<ServerFailure> failure;
    } cases[] = {
        {closedAddress, authority.authorityFile, "GOOD-CODE", true, ServerFailure::unreachable},
        {server.address(), stranger.authorityFile, "GOOD-CODE", true, ServerFailure::certificateNotTrusted},
        {server.address(), authority.authorityFile, "USED-CODE", true, ServerFailure::codeRejected},
        {server.address(), authority.authorityFile, "GOOD-CODE", true, std::nullopt},
    };
    for (const Case& c : cases) {
        server.service.locked([&] { server.service.enrolAccepts = c.accepts; });
        auto outcome = DeviceEnrolment::enrol(c.address, c.authority, c.code, "test machine");
        if (!c.failure) {
            ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Enrolled>(outcome)) << c.address;
            EXPECT_EQ(std::get<DeviceEnrolment::Enrolled>(outcome).deviceToken, token);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<DeviceEnrolment::Failed>(outcome)) << c.address;
        const auto& failed = std::get<DeviceEnrolment::Failed>(outcome);
        EXPECT_EQ(failed.failure, *c.failure) << failed.message;
        // The message must be exactly what describe() makes of the failure and the address, so
        // callers can rely on either.
        EXPECT_EQ(failed.message, remote::describe(*c.failure, c.address));
    }
    EXPECT_FALSE(DeviceEnrolment::check(server.address(), authority.authorityFile, token));
    auto revoked = DeviceEnrolment::check(server.address(), authority.authorityFile, "revoked-token");
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->failure, ServerFailure::deviceRevoked);
}

}  // namespace
}  // namespace vt::cloud::test::server_link
