// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Remote/ServerConnection.h"

#include <filesystem>
#include <memory>

namespace vt::cloud::remote {

// The back end of a store server: every call goes to the server over gRPC with this device's
// token and a deadline. Assets a save names are uploaded before the records (an interrupted
// upload resumes from what the server acknowledged); assets a fetch returns are downloaded into
// the download folder before the records are handed back, so callers read local files as from
// the embedded store. The server's change stream feeds the remote-change handler; the link's
// state feeds the availability handler, and a refused token the signed-out handler.
class ServerBackend final : public CloudBackend {
public:
    // The first call's deadline, shorter than the container's wait for it.
    static constexpr std::chrono::milliseconds openDeadline{10'000};
    // The most disk that files kept of this device's own uploads hold after their callers let
    // them go (their own saves come back in the next fetch and are copied from them).
    static constexpr std::uint64_t keptUploadBytes = std::uint64_t(1) << 30;

    // When the assets of fetched records reach the caller's disk.
    enum class AssetDownloads {
        withRecords,  // before the records are handed back, as every client of the store expects
        onRequest,    // only by download(): fetched assets carry their hash and size, no file
    };

    // Connects and asks who this device is: notAuthenticated when the server refuses the
    // token, networkUnavailable when it cannot be reached (the caller tries again later).
    static CloudResult<std::shared_ptr<ServerBackend>> open(const ServerConnection& connection,
                                                            const std::filesystem::path& downloadFolder,
                                                            AssetDownloads downloads = AssetDownloads::withRecords);

    // With AssetDownloads::onRequest: the blob with this hash, as one of the records fetched
    // last named it, in a file of its own under the download folder (removed when the last copy
    // of the asset goes). unknownItem when no record fetched lately named it.
    CloudResult<Asset> download(const std::string& contentHash);
    ~ServerBackend() override;

    CloudResult<RecordID> userRecordID() override;

    std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) override;
    std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) override;
    std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) override;
    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;

    std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>& desiredKeys) override;
    ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;

    CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) override;
    CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                                      const std::vector<std::string>& desiredKeys) override;
    CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) override;

    CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) override;
    CloudResult<Share> saveShare(const Share&) override;
    CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) override;
    CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) override;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) override;
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) override;
    CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) override;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) override;

    void setRemoteChangeHandler(std::function<void()> handler) override;
    void setAvailabilityHandler(std::function<void(bool available)> handler) override;
    void setSignedOutHandler(std::function<void(const CloudError&)> handler) override;

private:
    struct Impl;
    explicit ServerBackend(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace vt::cloud::remote
