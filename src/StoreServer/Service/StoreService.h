// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The gRPC service; only the server that hosts it includes this header.

#include "StoreProtocol/store_service.grpc.pb.h"
#include "StoreServer/Accounts/AccountRegistry.h"
#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Server/RelayedConnections.h"
#include "StoreServer/Storage/StorageProvider.h"

#include <filesystem>
#include <memory>

namespace vt::storeserver {

namespace pb = vantrel::store::v1;

// Every operation of the back-end interface for the signed-in device's user, in the environment
// the call names, each within that user's bounds. Change streams are reactors (no thread each);
// every other call runs on a thread of the server while its storage work runs on the work pool.
class StoreService final : public pb::Store::WithCallbackMethod_WatchChanges<pb::Store::Service> {
public:
    struct Dependencies {
        std::shared_ptr<AccountRegistry> registry;
        std::shared_ptr<StorageProvider> storage;
        ServerLimits limits;
        std::filesystem::path stagingFolder;
        // The connections the front door relays (none without TCP addresses).
        std::shared_ptr<RelayedConnections> relayed;
    };
    explicit StoreService(Dependencies dependencies);
    ~StoreService() override;

    // Ends the change streams (before the server shuts down, which waits for them).
    void closeStreams();
    // For tests: change streams open now, and the user's calls under way.
    int openChangeStreams() const;
    int callsUnderWay(const std::string& user) const;

    grpc::Status Enrol(grpc::ServerContext*, const pb::EnrolRequest*, pb::EnrolReply*) override;
    grpc::Status UserRecordID(grpc::ServerContext*, const pb::Empty*, pb::UserRecordReply*) override;
    grpc::Status AccountStatus(grpc::ServerContext*, const pb::Empty*, pb::AccountStatusReply*) override;
    grpc::Status SaveZones(grpc::ServerContext*, const pb::ZonesRequest*, pb::ZoneResults*) override;
    grpc::Status DeleteZones(grpc::ServerContext*, const pb::ZoneIDsRequest*, pb::ZoneIDResults*) override;
    grpc::Status FetchZones(grpc::ServerContext*, const pb::ZoneIDsRequest*, pb::ZoneResults*) override;
    grpc::Status FetchAllZones(grpc::ServerContext*, const pb::ScopeRequest*, pb::AllZonesReply*) override;
    grpc::Status FetchRecords(grpc::ServerContext*, const pb::FetchRecordsRequest*, pb::RecordResults*) override;
    grpc::Status ModifyRecords(grpc::ServerContext*, const pb::ModifyRecordsRequest*, pb::ModifyRecordsReply*) override;
    grpc::Status RunQuery(grpc::ServerContext*, const pb::QueryRequest*, pb::QueryReply*) override;
    grpc::Status FetchZoneChanges(grpc::ServerContext*, const pb::ZoneChangesRequest*, pb::ZoneChangesReply*) override;
    grpc::Status FetchDatabaseChanges(grpc::ServerContext*, const pb::DatabaseChangesRequest*, pb::DatabaseChangesReply*) override;
    grpc::Status FetchShare(grpc::ServerContext*, const pb::ShareRequest*, pb::ShareReply*) override;
    grpc::Status SaveShare(grpc::ServerContext*, const pb::SaveShareRequest*, pb::ShareReply*) override;
    grpc::Status DeleteShare(grpc::ServerContext*, const pb::ShareRequest*, pb::VoidReply*) override;
    grpc::Status FetchShareMetadata(grpc::ServerContext*, const pb::ShareURLRequest*, pb::ShareMetadataReply*) override;
    grpc::Status AcceptShare(grpc::ServerContext*, const pb::ShareURLRequest*, pb::ShareMetadataReply*) override;
    grpc::Status LookUpIdentity(grpc::ServerContext*, const pb::LookUpRequest*, pb::IdentityReply*) override;
    grpc::Status UploadAsset(grpc::ServerContext*, grpc::ServerReaderWriter<pb::UploadAck, pb::UploadMessage>*) override;
    grpc::Status DownloadAsset(grpc::ServerContext*, const pb::DownloadRequest*, grpc::ServerWriter<pb::DownloadChunk>*) override;
    grpc::ServerWriteReactor<pb::ChangeSignal>* WatchChanges(grpc::CallbackServerContext*, const pb::WatchRequest*) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::storeserver
