// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "Cloud/Values/Record.h"
#include "Platform/Dispatch/Clock.h"
#include "Publish/PublishExporter.h"
#include "Publish/Service/PublishFailure.h"
#include "Publish/Service/PublishService.h"
#include "Publish/Service/PublishShareOperations.h"
#include "Publish/Service/PublishServiceError.h"
#include "Publish/Service/PublishSleeper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class PublishedGalleryStore;

// Turns a selection of photos into a published gallery: an iCloud share (a zone of its own
// with a zone-wide share) or a public web gallery. One publish or legacy migration runs at a
// time, as a worker task with a stop token; its CloudKit calls follow one another, and a
// failed run deletes what it created before it reports. Unpublishing, link access and
// invitations run beside it without taking the slot. Callbacks arrive on the main thread.
class CloudKitPublishService final : public PublishService,
                                     public PublishShareOperations,
                                     public std::enable_shared_from_this<CloudKitPublishService> {
public:
    using ServiceError = PublishServiceError;
    using AccountStatusSource = std::function<cloud::CloudResult<cloud::AccountStatus>()>;
    using ExporterFactory = std::function<std::shared_ptr<PublishExporter>()>;
    using RecordProgress = std::function<void(const cloud::Record&, double fraction)>;
    // An exported photo: its index in the caller's list and its files.
    using ExportedPhoto = std::pair<std::size_t, PublishExporter::Output>;

    struct ModifyResult {
        std::vector<cloud::Record> savedRecords;
        std::vector<cloud::RecordID> completedIDs;
    };

    // What the service works with; anything left empty gets the real thing.
    struct Dependencies {
        std::shared_ptr<cloud::Container> container;
        AccountStatusSource accountStatus;  // default: the container's account status
        ExporterFactory makeExporter;       // default: a PublishExporter over the thumbnail cache
        std::shared_ptr<PublishSleeper> sleeper;  // default: ThreadSleeper
        std::shared_ptr<platform::Clock> clock;   // default: the process clock
        std::filesystem::path temporaryDirectory;  // default: the system's temporary directory
        PublishedGalleryStore* galleryStore = nullptr;  // default: the shared gallery list
    };

    // One Photo record of a public web gallery that a republish refreshes.
    struct PhotoUpdateTarget {
        std::string galleryID;
        std::string photoRecordName;
        bool isCover = false;  // the gallery's first photo, whose thumbnail is its cover
        PublishSizeOption size = PublishSizeOption::web;
        bool operator==(const PhotoUpdateTarget&) const = default;
    };
    using RepublishCompletion = std::function<void(Result<int, PublishError>)>;

    // One photo of a legacy public copy, downloaded into the migration's folder.
    struct LegacyPhoto {
        std::filesystem::path imageURL;
        std::optional<std::filesystem::path> thumbURL;
        std::string filename;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t byteSize = 0;
        std::optional<Date> captureDate;
    };

    static constexpr const char* containerIdentifier = "iCloud.ostrelapp.plumbrook";
    static constexpr int maximumRetries = 3;
    static constexpr double defaultRetryDelay = 2;   // seconds, when the server names none
    static constexpr double longestRetryDelay = 30;  // a longer wait the server asks for is not waited
    static constexpr std::size_t firstChunkSize = 5;
    static constexpr std::size_t rollbackSliceSize = 400;
    static constexpr std::size_t unpublishSliceSize = 400;
    static constexpr std::size_t legacyDownloadSliceSize = 10;

    // The process-wide service over the application's container; never destroyed.
    static CloudKitPublishService& shared();
    static std::shared_ptr<CloudKitPublishService> create(Dependencies dependencies);

    // PublishService
    void checkAccount(AccountCompletion completion) override;
    void publish(std::string title, std::vector<std::filesystem::path> urls, PublishSizeOption size,
                 PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                 Completion completion) override;
    void cancel() override;
    bool isPublishing() const override;
    // Withdraws the gallery from iCloud so that its link stops working: its zone, or its
    // records in the public database. The gallery list is the caller's to change.
    void unpublish(PublishedGalleryEntry entry, UnpublishCompletion completion) override;

    // PublishShareOperations
    void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry, EntryCompletion completion) override;
    void invite(std::string address, PublishedGalleryEntry entry, NameCompletion completion) override;
    void migrateToShare(PublishedGalleryEntry entry, MigrationProgress progress, MigrationCompletion completion) override;

    // Exports the photo again and replaces its images in every public web gallery that lists
    // it by path; the count of Photo records updated. Takes no publishing slot and is not
    // stopped by cancel(). Returns at once; callbacks arrive on the main thread.
    void republishPhoto(const std::filesystem::path& url, std::function<void(PublishPhase)> progress,
                        RepublishCompletion completion);
    // The Photo records listing the path, in gallery-list order. Main thread.
    static std::vector<PhotoUpdateTarget> republishTargets(const std::vector<PublishedGalleryEntry>& entries,
                                                           const std::string& path);
    // Runs `attempt` again after transient errors (at most three retries, each logged under
    // `label`); throws the error that ended it, as it was thrown.
    void withTransientRetry(const std::string& label, const std::function<std::optional<PublishFailure>()>& attempt);

    // Steps of the operations above, on their worker; failing steps throw PublishFailure.
    void deleteGalleryZone(const PublishedGalleryEntry& entry);
    // The Gallery record, then the Photo records in slices of 400, in the public database.
    void deletePublicCopy(const PublishedGalleryEntry& entry, const std::stop_token& stop = {});
    cloud::Share fetchGalleryShare(const PublishedGalleryEntry& entry);
    // `address` trimmed: an e-mail address when it holds "@", a phone number otherwise.
    cloud::ShareParticipant lookUpParticipant(const std::string& address);
    RepublishResult performMigration(const PublishedGalleryEntry& entry, const MigrationProgress& progress,
                                     const std::stop_token& stop);
    // Nothing when the record has no image file, its name is not one the program gives, or
    // the copy failed.
    std::optional<LegacyPhoto> downloadLegacyPhoto(const cloud::Record& record, const std::filesystem::path& folder);
    // The destination, or nothing when the copy failed (logged).
    static std::optional<std::filesystem::path> copyDownloadedAsset(const std::filesystem::path& source,
                                                                    const std::filesystem::path& destination);

    // Steps of the runs, on the run's worker. Failing steps throw PublishFailure; `stop` is
    // the run's stop token (an empty token outside a run).
    void checkCancelled(const std::stop_token& stop) const;
    std::vector<ExportedPhoto> exportPhotos(const std::vector<std::filesystem::path>& urls, PublishSizeOption size,
                                            const Progress& progress, const std::stop_token& stop);
    // One result per URL, in order, once the exporter's batch has finished.
    std::vector<PublishExporter::Result> exportAll(PublishExporter& exporter, const std::vector<std::filesystem::path>& urls,
                                                   PublishSizeOption size, const Progress& photoProgress);
    void createZone(const cloud::ZoneID& zone, const std::stop_token& stop);
    // The zone-wide share's URL.
    std::string saveShare(const cloud::ZoneID& zone, const std::string& title, PublishLinkAccess access,
                          const std::optional<std::filesystem::path>& cover, const std::stop_token& stop);
    void rollbackZone(const std::string& reason);
    void rollbackPublicRecords(const std::string& reason);

    // The record runner: one modify request, retried after transient errors.
    ModifyResult runModify(const cloud::Database& database, const std::vector<cloud::Record>& saving,
                           const std::vector<cloud::RecordID>& deleting, const RecordProgress& perRecordProgress,
                           const std::stop_token& stop = {});
    // Sends Photo records in slices of 5, halved whenever the server finds a request too
    // large; the confirmed record names in the order the server confirmed them.
    std::vector<std::string> uploadPhotoRecords(const cloud::Database& database, const std::vector<cloud::Record>& records,
                                                const std::map<std::string, std::size_t>& indexByName,
                                                const Progress& progress, bool isPublic, const std::stop_token& stop = {});

    // The flows of the two destinations.
    PublishedGalleryEntry publishToShare(const std::string& title, const std::vector<std::filesystem::path>& urls,
                                         PublishSizeOption size, PublishLinkAccess linkAccess, const Progress& progress,
                                         const std::stop_token& stop);
    PublishedGalleryEntry publishToPublicWeb(const std::string& title, const std::vector<std::filesystem::path>& urls,
                                             PublishSizeOption size, const Progress& progress, const std::stop_token& stop);

    // Logs, without waiting, whether the web page will find the gallery record.
    void verifyPublicReadback(const cloud::RecordID& galleryID);
    // The read-back itself: one fetch, one more after 3 s when the record is not there yet.
    static void readBackPublicGallery(const cloud::Database& publicDatabase, PublishSleeper& sleeper,
                                      const cloud::RecordID& galleryID, const std::string& environmentLabel);

    static std::string galleryTitle(const std::string& title);
    static PublishError mapError(const PublishFailure& failure);

    // Test hooks.
    std::optional<cloud::ZoneID> savedZoneIDForTesting() const;
    void setSavedPublicRecordIDsForTesting(std::vector<cloud::RecordID> ids);

private:
    // Only create() makes the service: its runs hold it weakly, so it must be shared.
    struct CreationKey {
        explicit CreationKey() = default;
    };

public:
    CloudKitPublishService(CreationKey, Dependencies dependencies);

private:
    // The run that holds the publishing slot: reserved with its token before its task starts,
    // so it can only be released by that run's own reset.
    struct Run {
        std::uint64_t token = 0;
        std::stop_source stop;
    };
    struct InFlightOperation {
        std::uint64_t run = 0;  // 0: not part of a publish run
        cloud::CancelFlag cancel;
    };
    struct Request {
        std::string title;
        std::vector<std::filesystem::path> urls;
        PublishSizeOption size;
        PublishLinkAccess linkAccess;
        PublishDestination destination;
        Progress progress;
        Completion completion;
    };

    void runTask(const Request& request, std::uint64_t token, const std::stop_token& stop);
    // The republish itself, on its worker.
    Result<int, PublishError> performRepublish(const std::filesystem::path& url,
                                               const std::vector<PhotoUpdateTarget>& targets,
                                               const std::function<void(PublishPhase)>& progress);
    void refreshPhotoRecord(const cloud::Database& publicDatabase, const PhotoUpdateTarget& target,
                            const PublishExporter::Output& output);
    void refreshCover(const cloud::Database& publicDatabase, const PhotoUpdateTarget& target,
                      const PublishExporter::Output& output);
    // Fetches one record of the public database, or saves one with only its changed keys.
    cloud::Record fetchWithRetry(const cloud::Database& database, const cloud::RecordID& id, const std::string& label);
    void saveChangedKeys(const cloud::Database& database, const cloud::Record& record, const std::string& label);
    void runMigration(const PublishedGalleryEntry& entry, const MigrationProgress& progress,
                      const MigrationCompletion& completion, std::uint64_t token, const std::stop_token& stop);
    // The account must be available for a run to go on.
    void requireAccount() const;
    // Saves a changed share through the retrying runner; the share as saved.
    cloud::Share saveGalleryShare(const cloud::Share& share, const std::stop_token& stop = {});
    std::filesystem::path temporaryDirectory() const;
    // The zone of a share gallery: its stored name, else "VTGallery-" + its id, of the current user.
    static cloud::ZoneID galleryZoneID(const PublishedGalleryEntry& entry);
    // Caller holds lock_. Clears the slot and the run's lists only when `token` still holds it;
    // the exporter it took out, if any.
    std::shared_ptr<PublishExporter> resetState(std::uint64_t token);
    void finishRun(std::uint64_t token);
    cloud::CloudResult<cloud::AccountStatus> accountStatus() const;
    std::shared_ptr<cloud::Database> database(cloud::DatabaseScope scope) const;
    Result<ModifyResult, PublishFailure> makeModifyOperation(const cloud::Database& database,
                                                             const std::vector<cloud::Record>& saving,
                                                             const std::vector<cloud::RecordID>& deleting,
                                                             const std::stop_token& stop);
    // Runs `attempt` (nothing: it succeeded) until it succeeds, a non-transient error ends it
    // or the retries run out; throws the error that ended it. Each retry is logged under
    // `logPrefix`.
    void withRetries(const std::function<std::optional<PublishFailure>()>& attempt, const std::stop_token& stop,
                     const std::string& logPrefix = "📡 PUBLISH");
    std::uint64_t currentRunToken(const std::stop_token& stop) const;
    Date now() const;

    Dependencies dependencies_;
    mutable std::mutex lock_;
    std::optional<Run> publishTask_;
    std::vector<InFlightOperation> inFlightOperations_;
    std::optional<cloud::ZoneID> savedZoneID_;
    std::vector<cloud::RecordID> savedPublicRecordIDs_;
    std::shared_ptr<PublishExporter> exporter_;
    bool cancelRequested_ = false;
    std::uint64_t nextRunToken_ = 1;
};

}  // namespace vt
