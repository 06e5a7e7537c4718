// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Client/Database.h"
#include "Cloud/Values/Record.h"
#include "SharedFolders/Originals/OriginalExchangeContext.h"
#include "SharedFolders/Originals/PendingOriginalRequestFile.h"
#include "SharedFolders/Originals/PendingOriginalRequest.h"
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vt {


// The exchange of full-resolution originals: a device that has only a preview asks for the
// original, the device that holds the file answers. The user's own devices answer at once;
// for a shared folder the owner approves or denies from the inbox. Every queued step runs on
// the serial queue "com.vantrel.sync.originals"; cloud calls run in tasks on global queues
// that hold the service weakly.
class OriginalExchangeService : public std::enable_shared_from_this<OriginalExchangeService> {
public:
    using URL = std::filesystem::path;
    using URLs = std::vector<URL>;

    static constexpr const char* queueLabel = "com.vantrel.sync.originals";
    // Payloads older than this are removed by the device that uploaded them.
    static constexpr double payloadLifetimeSeconds = 604800;

    // Where the original of one photo is exchanged.
    struct Target {
        UUID assetID;
        std::string fileName;
        cloud::ZoneID zoneID;
        cloud::DatabaseScope scope = cloud::DatabaseScope::privateScope;
        URL destination;
        bool isShared = false;
    };
    // A received payload with the private copy of its bytes.
    struct SecuredPayload {
        VTOriginalPayloadRecord payload;
        URL file;
        cloud::ZoneID zoneID;
    };

    static OriginalExchangeService& shared();
    static std::shared_ptr<OriginalExchangeService> make(OriginalExchangeContext context);
    explicit OriginalExchangeService(OriginalExchangeContext context);
    ~OriginalExchangeService();

    const platform::QueuePtr& work() const { return work_; }
    OriginalRequestInbox& inbox() const { return *inbox_; }

    // ---- Requests, inbox and decisions

    // Fetched records of one database (2 private, 3 shared), from the router's thread.
    void receive(const std::vector<cloud::Record>& records, int scope);
    void handleDeletedRequests(const std::vector<cloud::RecordID>& ids);
    void approve(const std::vector<PendingOriginalRequest>& requests);
    void deny(const PendingOriginalRequest& request);
    // Sends again, on `work`, the answers decided before (in an earlier run, or whose sending
    // failed) that never reached the server: the original of an approved request, or the
    // denial. Library sync calls it once the store answers.
    void resumeAnswers();
    // The account the requests came from is gone (signed out, or another one in cloud.json):
    // its requests go with it.
    void forgetAccount();
    // Every waiting request, in no particular order.
    std::vector<PendingOriginalRequest> awaitingApprovalValues() const;
    // Where an arriving original of the asset belongs on this device; blocks on `work`.
    std::optional<URL> destinationForOriginal(const UUID& assetID, const std::string& fileName);

    // ---- Targets and requesting (grid)

    std::optional<Target> resolveTarget(const URL& photo) const;
    bool canRequestOriginal(const URL& photo) const;
    bool anyInSharedFolder(const URLs& photos) const;
    void requestOriginals(const URLs& photos);
    void sendOriginalsToSharedFolder(const URLs& photos);

    // ---- Cleanup and expiry

    // Blocking; run in tasks.
    void cleanUpDeliveredPayload(const UUID& assetID, const cloud::ZoneID& requestZone);
    void sweepExpiredPayloads();

    // ---- Delivery (used by the steps above; public for tests)

    std::optional<URL> localOriginalURL(const UUID& assetID) const;
    bool uploadPayload(const URL& file, const UUID& assetID, const std::string& fileName,
                       const cloud::ZoneID& requestZone, const cloud::Database& database, const UUID& uploader);
    // True once nothing is left to do for the answer: the original saved here (or already
    // there), or none to fetch; false when it should be tried again.
    bool downloadOriginal(const VTOriginalRequestRecord& request, const cloud::ZoneID& requestZone, int scope);

    // Waits until the queue and every task started so far are done, and repeats while they
    // start more (tests, and library sync before its process ends).
    void waitUntilIdle();

private:
    struct FileInZone {
        URL file;
        std::string fileName;
    };

    void log(const std::string& line) const;
    Date now() const;
    std::shared_ptr<cloud::Container> container() const;
    std::optional<UUID> deviceUUID() const;
    SyncStore& store() const;
    SharedFolderParticipantService& participants() const;
    // Runs the body in a task of that priority that holds the service weakly.
    void spawn(platform::QoS qos, std::function<void(OriginalExchangeService&)> body);

    // On the router's thread, one batch at a time.
    void processFetchedRequests(const std::vector<std::pair<VTOriginalRequestRecord, cloud::RecordID>>& requests,
                                int scope);
    // The file of a request of another device, when this computer holds it in a folder of the
    // request's own zone.
    std::optional<FileInZone> servedFile(const UUID& assetID, const cloud::ZoneID& zone) const;
    std::string folderNameForZone(const std::string& zoneName) const;
    void republishInbox();
    void returnToInbox(const PendingOriginalRequest& request);
    std::optional<PendingOriginalRequest> takeAwaiting(const std::string& key);
    // Writes the waiting and the answering requests to their file, when they have one.
    void saveRequests();
    std::string currentAccountKey() const;
    // Moves the request from the waiting ones to those being answered, and writes that down
    // before the answer is sent; false when its answer is under way already.
    bool beginAnswer(const PendingOriginalRequest& entry, PendingOriginalRequestFile::Answer answer);
    // The answer reached the server (or, for the owner's own decision, failed: the request
    // waits for the owner again). A failed answer to another device of this account stays,
    // and goes again at the next resumeAnswers.
    void endAnswer(const PendingOriginalRequest& entry, bool delivered, bool ownersDecision);
    void sendDenial(const PendingOriginalRequest& entry);
    // Fetches the original of this device's answered request in a task, unless that is under
    // way already; the request leaves the file once the original is saved.
    void startDownload(const PendingOriginalRequestFile::Download& download);
    static VTOriginalRequestRecord answerRecord(const PendingOriginalRequest& entry, VTOriginalRequestState state,
                                                Date decidedAt);

    // `entry` is the request as kept on disk; on a failure an owner's decision returns to the
    // inbox, while an answer to another device of this account is tried again later.
    void uploadApprovedOriginal(const VTOriginalRequestRecord& request, const cloud::RecordID& recordID,
                                const URL& file, int scope, const PendingOriginalRequest& entry, bool ownersDecision);
    void deleteOwnRequest(const VTOriginalRequestRecord& request, const cloud::ZoneID& zone,
                          const cloud::Database& database);
    std::optional<SecuredPayload> securePayload(const cloud::Record& record, int scope);
    std::optional<URL> copyToTemporaryOriginals(const URL& source);
    void saveReceivedPayloads(const std::vector<SecuredPayload>& payloads);
    std::optional<URL> destinationOnWork(const UUID& assetID, const std::string& fileName) const;
    std::optional<UUID> mirroredAssetID(const URL& photo) const;
    std::optional<std::string> folderPathOf(const URL& photo) const;

    OriginalExchangeContext context_;
    platform::QueuePtr work_;
    platform::QueuePtr main_;
    std::shared_ptr<OriginalRequestInbox> inbox_;

    mutable std::mutex lock_;
    std::map<std::string, PendingOriginalRequest> awaitingApproval_;
    // Under lock_ too: decided requests whose answer has not reached the server, the keys of
    // those being sent right now, and the account they all came from.
    std::map<std::string, PendingOriginalRequestFile::Answering> answering_;
    std::set<std::string> answersUnderWay_;
    // This device's own answered requests whose original is not saved here yet, and the keys
    // of those being fetched right now.
    std::map<std::string, PendingOriginalRequestFile::Download> downloads_;
    std::set<std::string> downloadsUnderWay_;
    std::string account_;
    // Orders the writes of the table, so an older copy never lands after a newer one.
    std::mutex saveLock_;
    std::unique_ptr<PendingOriginalRequestFile> awaitingFile_;

    // One batch of fetched requests at a time (the two engines fetch side by side).
    std::mutex fetchedLock_;
    std::mutex tempLock_;
    std::optional<URL> privateTemporary_;

    std::mutex tasksLock_;
    std::condition_variable tasksDone_;
    int runningTasks_ = 0;
};

}  // namespace vt
