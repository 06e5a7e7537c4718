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

// The calls answered without holding a thread of gRPC each: every unary one, and the change
// streams. The asset streams run on threads of the server.
using CallbackCalls = pb::Store::WithCallbackMethod_Enrol<pb::Store::WithCallbackMethod_UserRecordID<pb::Store::WithCallbackMethod_AccountStatus<
    pb::Store::WithCallbackMethod_SaveZones<pb::Store::WithCallbackMethod_DeleteZones<pb::Store::WithCallbackMethod_FetchZones<
        pb::Store::WithCallbackMethod_FetchAllZones<pb::Store::WithCallbackMethod_FetchRecords<pb::Store::WithCallbackMethod_ModifyRecords<
            pb::Store::WithCallbackMethod_RunQuery<pb::Store::WithCallbackMethod_FetchZoneChanges<pb::Store::WithCallbackMethod_FetchDatabaseChanges<
                pb::Store::WithCallbackMethod_FetchShare<pb::Store::WithCallbackMethod_SaveShare<pb::Store::WithCallbackMethod_DeleteShare<
                    pb::Store::WithCallbackMethod_FetchShareMetadata<pb::Store::WithCallbackMethod_AcceptShare<
                        pb::Store::WithCallbackMethod_LookUpIdentity<pb::Store::WithCallbackMethod_WatchChanges<pb::Store::Service>>>>>>>>>>>>>>>>>>>;

// Every operation of the back-end interface for the signed-in device's user, in the environment
// the call names, each within that user's bounds. The sign-in (the registry) and storage work of
// a unary call or change stream run on the work pool; no thread of gRPC waits for them, so a
// flood of calls does not make the server a thread each, nor a slow registry stall the calls of
// others.
class StoreService final : public CallbackCalls {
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

    grpc::ServerUnaryReactor* Enrol(grpc::CallbackServerContext*, const pb::EnrolRequest*, pb::EnrolReply*) override;
    grpc::ServerUnaryReactor* UserRecordID(grpc::CallbackServerContext*, const pb::Empty*, pb::UserRecordReply*) override;
    grpc::ServerUnaryReactor* AccountStatus(grpc::CallbackServerContext*, const pb::Empty*, pb::AccountStatusReply*) override;
    grpc::ServerUnaryReactor* SaveZones(grpc::CallbackServerContext*, const pb::ZonesRequest*, pb::ZoneResults*) override;
    grpc::ServerUnaryReactor* DeleteZones(grpc::CallbackServerContext*, const pb::ZoneIDsRequest*, pb::ZoneIDResults*) override;
    grpc::ServerUnaryReactor* FetchZones(grpc::CallbackServerContext*, const pb::ZoneIDsRequest*, pb::ZoneResults*) override;
    grpc::ServerUnaryReactor* FetchAllZones(grpc::CallbackServerContext*, const pb::ScopeRequest*, pb::AllZonesReply*) override;
    grpc::ServerUnaryReactor* FetchRecords(grpc::CallbackServerContext*, const pb::FetchRecordsRequest*, pb::RecordResults*) override;
    grpc::ServerUnaryReactor* ModifyRecords(grpc::CallbackServerContext*, const pb::ModifyRecordsRequest*, pb::ModifyRecordsReply*) override;
    grpc::ServerUnaryReactor* RunQuery(grpc::CallbackServerContext*, const pb::QueryRequest*, pb::QueryReply*) override;
    grpc::ServerUnaryReactor* FetchZoneChanges(grpc::CallbackServerContext*, const pb::ZoneChangesRequest*, pb::ZoneChangesReply*) override;
    grpc::ServerUnaryReactor* FetchDatabaseChanges(grpc::CallbackServerContext*, const pb::DatabaseChangesRequest*, pb::DatabaseChangesReply*) override;
    grpc::ServerUnaryReactor* FetchShare(grpc::CallbackServerContext*, const pb::ShareRequest*, pb::ShareReply*) override;
    grpc::ServerUnaryReactor* SaveShare(grpc::CallbackServerContext*, const pb::SaveShareRequest*, pb::ShareReply*) override;
    grpc::ServerUnaryReactor* DeleteShare(grpc::CallbackServerContext*, const pb::ShareRequest*, pb::VoidReply*) override;
    grpc::ServerUnaryReactor* FetchShareMetadata(grpc::CallbackServerContext*, const pb::ShareURLRequest*, pb::ShareMetadataReply*) override;
    grpc::ServerUnaryReactor* AcceptShare(grpc::CallbackServerContext*, const pb::ShareURLRequest*, pb::ShareMetadataReply*) override;
    grpc::ServerUnaryReactor* LookUpIdentity(grpc::CallbackServerContext*, const pb::LookUpRequest*, pb::IdentityReply*) override;
    grpc::Status UploadAsset(grpc::ServerContext*, grpc::ServerReaderWriter<pb::UploadAck, pb::UploadMessage>*) override;
    grpc::Status DownloadAsset(grpc::ServerContext*, const pb::DownloadRequest*, grpc::ServerWriter<pb::DownloadChunk>*) override;
    grpc::ServerWriteReactor<pb::ChangeSignal>* WatchChanges(grpc::CallbackServerContext*, const pb::WatchRequest*) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::storeserver
