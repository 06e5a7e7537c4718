// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/ServerBackend.h"

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Remote/AssetTransfer.h"
#include "Cloud/Remote/ChangeWatch.h"
#include "Cloud/Remote/KeptUploads.h"
#include "Cloud/Remote/RemoteCall.h"
#include "StoreProtocol/ProtocolConversions.h"

#include <StoreProtocol/store_service.grpc.pb.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace vt::cloud::remote {

namespace fs = std::filesystem;
namespace pb = vantrel::store::v1;
using namespace storeprotocol;

// Carries out the store's operations as gRPC calls to a remote server, converting between the
// program's types and protocol messages. Opening comes first: it builds the channel, proves the
// token with one call, remembers the user's record ID and starts the watch that reports remote
// changes. After that an operation fills a request, sends it through one shared call helper and
// converts the reply, with fetched assets turned into local files or remembered tickets on the
// way. Saves upload their files before the records. Handlers, sign-out state and tickets are
// shared between threads behind two mutexes.
struct ServerBackend::Impl : std::enable_shared_from_this<Impl> {
    ServerConnection connection;
    fs::path downloads;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<pb::Store::Stub> stub;
    RecordID me;

    // Guards the three handlers and signedOutError. Handlers are copied out under it and run after
    // it is released, so a handler may itself set a handler without locking this non-recursive
    // mutex twice.
    std::mutex mutex;
    std::function<void()> remoteChange;
    std::function<void(bool)> availability;
    std::function<void(const CloudError&)> signedOutHandler;
    std::optional<CloudError> signedOutError;
    std::unique_ptr<ChangeWatch> watch;

    // Uses the stub, so it may be called only once open has created it.
    AssetTransfer transfer() { return AssetTransfer(*stub, connection, downloads); }

    // With downloads on request: the ticket of each blob the records fetched lately named (the
    // latest for a hash), kept until there are too many, when the oldest go.
    ServerBackend::AssetDownloads assetDownloads = ServerBackend::AssetDownloads::withRecords;
    // Separate from the mutex above, so remembering tickets during a fetch does not hold up the
    // handlers.
    std::mutex ticketMutex;
    std::map<std::string, AssetReference> tickets;
    std::deque<std::string> ticketOrder;
    static constexpr std::size_t ticketsKept = 4096;

    void keepTicket(const AssetReference& ref) {
        std::lock_guard lock(ticketMutex);
        auto [it, added] = tickets.insert_or_assign(ref.contentHash, ref);
        // A hash already known gets the newer ticket but keeps its place in the queue, so
        // ticketOrder holds each hash once and stays in step with the map.
        if (!added) return;
        ticketOrder.push_back(ref.contentHash);
        // The 4097th distinct hash pushes out the one first seen longest ago; download then
        // answers unknownItem for it until a fetched record names it again.
        if (ticketOrder.size() > ticketsKept) {
            tickets.erase(ticketOrder.front());
            ticketOrder.pop_front();
        }
    }

    // What this device uploaded lately: its saves come back in the zone's changes, and are
    // copied from here instead of downloaded.
    std::unique_ptr<KeptUploads> keptUploads;

    // The server no longer takes the token: told once, and every later call fails the same way.
    void signedOut(const CloudError& error) {
        std::function<void(const CloudError&)> handler;
        {
            std::lock_guard lock(mutex);
            // Several calls, or a call and the watch, can be refused at about the same time. Only
            // the first gets past this line, so the handler runs once and the first error is the
            // one remembered.
            if (signedOutError) return;
            signedOutError = error;
            handler = signedOutHandler;
        }
        if (handler) handler(error);
    }

    // One unary call with the connection's deadline; the error when it failed on the way.
    template <class Request, class Reply>
    std::optional<CloudError> call(grpc::Status (pb::Store::Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                                   const Request& request, Reply& reply) {
        // Checked before anything is sent, so malformed text costs no round trip and is reported
        // as the caller's mistake rather than as a failure of the link.
        if (!carriesOnlyUTF8(request))
            return CloudError(ErrorCode::invalidArguments, "a name or text of the request is not valid UTF-8");
        grpc::ClientContext context;
        prepare(context, connection, connection.callDeadline);
        const grpc::Status status = (stub.get()->*method)(&context, request, &reply);
        if (status.ok()) return std::nullopt;
        // errorOf reads the server's retry-after from the trailing metadata that the finished call
        // left in the context, so it has to run while this context still exists.
        CloudError error = errorOf(status, context, connection.address);
        if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED) signedOut(error);
        return error;
    }

    // Fetched assets become local files before anyone sees the record.
    AssetMapping downloading() {
        AssetMapping mapping;
        // The function captures this without owning it, so the mapping must not outlive the Impl.
        // Its users here consume it within the same operation.
        mapping.incoming = [this](const AssetReference& ref) -> CloudResult<Asset> {
            // Without a ticket there is nothing to download with; the asset stays a reference by
            // hash and size.
            if (ref.downloadTicket.empty()) return Asset::stored(ref.contentHash, ref.size);
            // On request, the fetch stops at remembering the ticket. The file is fetched only when
            // download is called with this hash.
            if (assetDownloads == ServerBackend::AssetDownloads::onRequest) {
                keepTicket(ref);
                return Asset::stored(ref.contentHash, ref.size);
            }
            if (auto kept = keptUploads->find(ref.contentHash)) {
                // Only an exact copy may be linked, because a link takes over the content unread.
                // The caller's own file may have been changed since the upload and has to go
                // through copyLocal.
                if (kept->exact && kept->size == ref.size)
                    if (auto linked = transfer().linkLocal(kept->file, ref.contentHash, ref.size)) return linked;
                if (auto copied = transfer().copyLocal(kept->file, ref.contentHash, ref.size)) return copied;
            }
            // The last resort, also when a kept file was found but has been evicted or altered
            // since: linking and copying fall through to here instead of failing the record.
            return transfer().download(ref.downloadTicket, ref.contentHash, ref.size);
        };
        return mapping;
    }

    CloudResult<UserIdentity> lookUp(const pb::LookUpRequest& request) {
        pb::IdentityReply reply;
        if (auto failed = call(&pb::Store::Stub::LookUpIdentity, request, reply)) return *failed;
        return fromMessage(reply);
    }

    void startWatch() {
        // Handlers hold only a weak pointer. The Impl owns the watch, so a strong one would make a
        // cycle and neither would ever be destroyed.
        std::weak_ptr<Impl> weak = weak_from_this();
        ChangeWatch::Handlers handlers;
        handlers.changed = [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::function<void()> handler;
            {
                std::lock_guard lock(self->mutex);
                handler = self->remoteChange;
            }
            if (handler) handler();
        };
        handlers.availability = [weak](bool available) {
            auto self = weak.lock();
            if (!self) return;
            std::function<void(bool)> handler;
            {
                std::lock_guard lock(self->mutex);
                handler = self->availability;
            }
            if (handler) handler(available);
        };
        handlers.signedOut = [weak](const CloudError& error) {
            // A refusal seen by the watch takes the same path as one seen by a call, so the two
            // share the tell-once rule.
            if (auto self = weak.lock()) self->signedOut(error);
        };
        watch = std::make_unique<ChangeWatch>(channel, connection, std::move(handlers));
    }
};

namespace {

// Batch operations answer per item. When the whole call fails, each key gets the same error: three
// zones and a broken link give three failed results, not an empty list.
template <class Key, class T>
std::vector<ItemResult<Key, T>> failingEach(const std::vector<Key>& keys, const CloudError& error) {
    std::vector<ItemResult<Key, T>> results;
    for (const auto& key : keys) results.push_back({key, error});
    return results;
}

std::vector<ZoneID> zoneIDsOf(const std::vector<RecordZone>& zones) {
    std::vector<ZoneID> ids;
    for (const auto& zone : zones) ids.push_back(zone.zoneID);
    return ids;
}

}  // namespace

CloudResult<std::shared_ptr<ServerBackend>> ServerBackend::open(const ServerConnection& connection,
                                                               const fs::path& downloadFolder, AssetDownloads downloads) {
    if (connection.deviceToken.empty())
        return CloudError(ErrorCode::notAuthenticated,
                          "This computer is not connected to the server at " + connection.address +
                              " yet: connect it with an enrolment code from the administrator.");
    // Must be owned by a shared_ptr from the start, because startWatch calls weak_from_this, which
    // would otherwise yield an empty pointer and handlers that do nothing.
    auto impl = std::make_shared<Impl>();
    impl->connection = connection;
    impl->downloads = downloadFolder;
    impl->assetDownloads = downloads;
    impl->keptUploads = std::make_unique<KeptUploads>(downloadFolder / "kept", keptUploadBytes);
    auto channel = makeChannel(connection);
    if (!channel) return channel.error();
    impl->channel = *channel;
    impl->stub = pb::Store::NewStub(impl->channel);
    // Who this device is: the first call proves the link and the token alike. A server that
    // takes the connection but never answers holds it no longer than the container waits.
    pb::UserRecordReply reply;
    // Takes the shorter of the two deadlines, so a caller's own tighter limit still holds. The
    // change is made on the Impl's copy, as that is what call reads.
    impl->connection.callDeadline = std::min(connection.callDeadline, openDeadline);
    auto failed = impl->call(&pb::Store::Stub::UserRecordID, pb::Empty{}, reply);
    // Put back before the result is looked at and before the watch starts, so that neither later
    // calls nor the watch get the shortened deadline.
    impl->connection.callDeadline = connection.callDeadline;
    if (failed) return *failed;
    auto me = fromMessage(reply);
    if (!me) return me.error();
    impl->me = *me;
    // Last, once the link, the token and the identity are known to be good; the failures above
    // return without a watch ever having started.
    impl->startWatch();
    return std::shared_ptr<ServerBackend>(new ServerBackend(std::move(impl)));
}

ServerBackend::ServerBackend(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A handler that is running right now may keep the Impl alive a little longer through its locked
// weak pointer, so the watch is ended here and not left to the Impl's own destruction.
ServerBackend::~ServerBackend() {
    // The watch's thread holds no reference; it ends before the channel goes.
    impl_->watch.reset();
}

CloudResult<Asset> ServerBackend::download(const std::string& contentHash) {
    AssetReference ref;
    {
        std::lock_guard lock(impl_->ticketMutex);
        auto known = impl_->tickets.find(contentHash);
        if (known == impl_->tickets.end()) return CloudError(ErrorCode::unknownItem, "no record fetched lately names this asset");
        // Copied so that the lock is released before the download, which may take long, and so
        // that eviction of the ticket meanwhile does no harm.
        ref = known->second;
    }
    return impl_->transfer().download(ref.downloadTicket, ref.contentHash, ref.size);
}

CloudResult<RecordID> ServerBackend::userRecordID() {
    {
        // No call is made: the ID was fetched by open. Once the token has been refused, the
        // remembered error is returned in place of an ID that no longer stands for a session.
        std::lock_guard lock(impl_->mutex);
        if (impl_->signedOutError) return *impl_->signedOutError;
    }
    return impl_->me;
}

std::vector<ItemResult<ZoneID, RecordZone>> ServerBackend::saveZones(DatabaseScope scope, const std::vector<RecordZone>& zones) {
    pb::ZonesRequest request;
    toMessage(scope, zones, &request);
    pb::ZoneResults reply;
    // A failed call leaves no results to convert, so the zones' IDs are collected to give each
    // zone its failure.
    if (auto failed = impl_->call(&pb::Store::Stub::SaveZones, request, reply))
        return failingEach<ZoneID, RecordZone>(zoneIDsOf(zones), *failed);
    return fromMessage(reply);
}

std::vector<ItemResult<ZoneID, ZoneID>> ServerBackend::deleteZones(DatabaseScope scope, const std::vector<ZoneID>& zones) {
    pb::ZoneIDsRequest request;
    toMessage(scope, zones, &request);
    pb::ZoneIDResults reply;
    if (auto failed = impl_->call(&pb::Store::Stub::DeleteZones, request, reply))
        return failingEach<ZoneID, ZoneID>(zones, *failed);
    return fromMessage(reply);
}

std::vector<ItemResult<ZoneID, RecordZone>> ServerBackend::fetchZones(DatabaseScope scope, const std::vector<ZoneID>& zones) {
    pb::ZoneIDsRequest request;
    toMessage(scope, zones, &request);
    pb::ZoneResults reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchZones, request, reply))
        return failingEach<ZoneID, RecordZone>(zones, *failed);
    return fromMessage(reply);
}

CloudResult<std::vector<RecordZone>> ServerBackend::fetchAllZones(DatabaseScope scope) {
    pb::ScopeRequest request;
    request.set_scope(pb::Scope(toMessage(scope)));
    pb::AllZonesReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchAllZones, request, reply)) return *failed;
    return fromMessage(reply);
}

std::vector<ItemResult<RecordID, Record>> ServerBackend::fetchRecords(
    DatabaseScope scope, const std::vector<RecordID>& ids, const std::optional<std::vector<std::string>>& desiredKeys) {
    pb::FetchRecordsRequest request;
    toMessage(FetchRecordsCall{scope, ids, desiredKeys}, &request);
    pb::RecordResults reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchRecords, request, reply))
        return failingEach<RecordID, Record>(ids, *failed);
    return fromMessage(reply, impl_->downloading());
}

ModifyResult ServerBackend::modifyRecords(DatabaseScope scope, const ModifyRequest& request) {
    const CancelFlag& cancel = request.cancel;
    // A null flag means the request cannot be cancelled. The flag is looked at here, handed to the
    // upload, and looked at again just before the save.
    if (cancel && cancel->load()) return ModifyResult::failing(request, CloudError(ErrorCode::operationCancelled, "cancelled"));
    // Refused here before a byte is sent; the server holds to the same caps.
    if (auto tooLarge = RequestLimits::checkAssetBytes(request.recordsToSave)) return ModifyResult::failing(request, *tooLarge);

    // Each file goes up once, however many records name it, and all of them before the save
    // (on one stream, as far as the server lets); the saved records get the caller's files back
    // instead of downloading what was just sent.
    std::vector<fs::path> files;
    for (const auto& record : request.recordsToSave)
        for (const auto& [key, value] : record.fields())
            if (const Asset* asset = std::get_if<Asset>(&value); asset && !asset->fileURL().empty())
                if (std::find(files.begin(), files.end(), asset->fileURL()) == files.end()) files.push_back(asset->fileURL());
    std::map<fs::path, AssetTransfer::Uploaded> uploaded;
    std::map<std::string, fs::path> fileOfHash;
    if (!files.empty()) {
        AssetTransfer::Copies copies;
        // If the folder cannot be made, copies stays at its defaults and the upload goes ahead;
        // only the later reuse of an exact copy is lost.
        if (auto folder = impl_->keptUploads->copyFolder()) copies = {*folder, impl_->keptUploads->copyBytesAtMost()};
        auto sent = impl_->transfer().upload(files, cancel, copies);
        // One failed file fails the whole request, before any record has been sent.
        if (!sent) return ModifyResult::failing(request, sent.error());
        // The upload's results are matched to the files by position, so both lists must keep the
        // same order.
        for (std::size_t i = 0; i < files.size(); ++i) {
            uploaded.emplace(files[i], (*sent)[i]);
            // emplace keeps the first path when two files have the same content; either would do,
            // since the lookup is by hash.
            fileOfHash.emplace((*sent)[i].contentHash, files[i]);
            // Done before the save is known to succeed. A blob uploaded for a save that then fails
            // is still kept, and can serve when its hash turns up in a fetch.
            impl_->keptUploads->keep((*sent)[i].contentHash, (*sent)[i].size, files[i], (*sent)[i].copy);
        }
    }
    AssetMapping mapping;
    mapping.outgoing = [&](const Asset& asset) -> CloudResult<AssetReference> {
        // An asset without a local file is already on the server and is named by its hash and size
        // alone; nothing was uploaded for it.
        if (asset.fileURL().empty()) return AssetReference{asset.contentHash(), asset.size(), {}};
        auto known = uploaded.find(asset.fileURL());
        if (known == uploaded.end()) return CloudError(ErrorCode::internalError, "an asset file that was not uploaded");
        return AssetReference{known->second.contentHash, known->second.size, {}};
    };
    // Kept as a local so that the function below, which captures it by reference, can use it until
    // the reply has been converted.
    const AssetMapping downloading = impl_->downloading();
    // Covers the records that come back in the reply. A hash just uploaded gets the caller's file;
    // another one, such as from a newer version held by the server, takes the ordinary way through
    // downloading.
    mapping.incoming = [&](const AssetReference& ref) -> CloudResult<Asset> {
        if (auto local = fileOfHash.find(ref.contentHash); local != fileOfHash.end())
            return Asset::uploaded(local->second, ref.contentHash, ref.size);
        return downloading.incoming(ref);
    };

    pb::ModifyRecordsRequest message;
    ModifyCall call{scope, request};
    // The call holds its own copy of the request, so clearing the flag there leaves the caller's
    // flag in place for the check below.
    call.request.cancel = nullptr;
    if (auto converted = toMessage(call, &message, mapping); !converted) return ModifyResult::failing(request, converted.error());
    // The last chance to cancel: call takes no flag, so once the save is sent it runs to its reply
    // or its deadline.
    if (cancel && cancel->load()) return ModifyResult::failing(request, CloudError(ErrorCode::operationCancelled, "cancelled"));
    pb::ModifyRecordsReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::ModifyRecords, message, reply))
        return ModifyResult::failing(request, *failed);
    // The same mapping serves both directions: outgoing was used to build the message, incoming is
    // used here.
    return fromMessage(reply, mapping);
}

CloudResult<QueryPage> ServerBackend::query(DatabaseScope scope, const Query& query, const std::optional<QueryCursor>& cursor) {
    pb::QueryRequest request;
    if (auto converted = toMessage(QueryCall{scope, query, cursor}, &request); !converted) return converted.error();
    pb::QueryReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::RunQuery, request, reply)) return *failed;
    // A cursor carries the query it continues, and that one wins, so the page is converted with
    // the query that began the listing even if the caller passes another.
    return fromMessage(reply, cursor ? cursor->query : query, impl_->downloading());
}

CloudResult<ZoneChanges> ServerBackend::fetchZoneChanges(DatabaseScope scope, const ZoneID& zone,
                                                         const std::optional<ChangeToken>& token) {
    pb::ZoneChangesRequest request;
    // nullopt for the keys asks for whole records, in contrast to an empty list, which would name
    // no field.
    toMessage(ZoneChangesCall{scope, zone, token, std::nullopt}, &request);
    pb::ZoneChangesReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchZoneChanges, request, reply)) return *failed;
    return fromMessage(reply, impl_->downloading());
}

CloudResult<ZoneChanges> ServerBackend::fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zone,
                                                                 const std::optional<ChangeToken>& token,
                                                                 const std::vector<std::string>& desiredKeys) {
    // The server leaves the other fields (and their assets) where they are.
    pb::ZoneChangesRequest request;
    // The same server method as the fetch above; only the list of keys differs, so assets in
    // fields left out are neither named nor downloaded.
    toMessage(ZoneChangesCall{scope, zone, token, desiredKeys}, &request);
    pb::ZoneChangesReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchZoneChanges, request, reply)) return *failed;
    return fromMessage(reply, impl_->downloading());
}

CloudResult<DatabaseChanges> ServerBackend::fetchDatabaseChanges(DatabaseScope scope, const std::optional<ChangeToken>& token) {
    pb::DatabaseChangesRequest request;
    toMessage(DatabaseChangesCall{scope, token}, &request);
    pb::DatabaseChangesReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchDatabaseChanges, request, reply)) return *failed;
    return fromMessage(reply);
}

CloudResult<Share> ServerBackend::fetchShare(DatabaseScope scope, const ZoneID& zone) {
    pb::ShareRequest request;
    // The conversion yields the scope's value as a plain number or enum, which has to be cast to
    // the message's own Scope type.
    request.set_scope(pb::Scope(toMessage(scope)));
    toMessage(zone, request.mutable_zone());
    pb::ShareReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchShare, request, reply)) return *failed;
    return fromMessage(reply);
}

CloudResult<Share> ServerBackend::saveShare(const Share& share) {
    pb::SaveShareRequest request;
    toMessage(share, request.mutable_share());
    pb::ShareReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::SaveShare, request, reply)) return *failed;
    return fromMessage(reply);
}

CloudResult<void> ServerBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zone) {
    pb::ShareRequest request;
    request.set_scope(pb::Scope(toMessage(scope)));
    toMessage(zone, request.mutable_zone());
    pb::VoidReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::DeleteShare, request, reply)) return *failed;
    // An OK status only says that the call went through; whether the share was deleted is read
    // from the reply, which can carry an error of its own.
    return fromMessage(reply);
}

CloudResult<ShareMetadata> ServerBackend::fetchShareMetadata(const std::string& url) {
    pb::ShareURLRequest request;
    request.set_url(url);
    pb::ShareMetadataReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::FetchShareMetadata, request, reply)) return *failed;
    return fromMessage(reply);
}

CloudResult<ShareMetadata> ServerBackend::acceptShare(const std::string& url) {
    pb::ShareURLRequest request;
    request.set_url(url);
    pb::ShareMetadataReply reply;
    if (auto failed = impl_->call(&pb::Store::Stub::AcceptShare, request, reply)) return *failed;
    return fromMessage(reply);
}

CloudResult<UserIdentity> ServerBackend::lookUpIdentityByEmail(const std::string& email) {
    pb::LookUpRequest request;
    request.set_email(email);
    return impl_->lookUp(request);
}

CloudResult<UserIdentity> ServerBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    pb::LookUpRequest request;
    toMessage(userRecordID, request.mutable_user_record());
    return impl_->lookUp(request);
}

CloudResult<UserIdentity> ServerBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    pb::LookUpRequest request;
    request.set_phone_number(phoneNumber);
    return impl_->lookUp(request);
}

void ServerBackend::setRemoteChangeHandler(std::function<void()> handler) {
    // The watch already runs when open returns, so a change that arrives before a handler is set
    // is not delivered to it later; only a sign-out is remembered.
    std::lock_guard lock(impl_->mutex);
    impl_->remoteChange = std::move(handler);
}

void ServerBackend::setAvailabilityHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->availability = std::move(handler);
}

void ServerBackend::setSignedOutHandler(std::function<void(const CloudError&)> handler) {
    std::optional<CloudError> already;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->signedOutHandler = handler;
        // Read under the same lock that stores the handler. A refusal is thus either seen here or
        // finds the new handler in signedOut, and cannot slip between the two.
        already = impl_->signedOutError;
    }
    // Tells a handler that was set after the refusal, for example one already met by the first
    // calls. It runs on the caller's thread, before this method returns.
    if (already && handler) handler(*already);
}

}  // namespace vt::cloud::remote
