// SPDX-License-Identifier: GPL-3.0-or-later
// A legacy public web gallery becomes an iCloud share: its files are downloaded from the public
// copy into a private folder, uploaded into a new share zone, and the public copy is withdrawn.
#include "Publish/Service/CloudKitPublishService.h"

#include "Cloud/Values/Asset.h"
#include "Cloud/Values/Reference.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Publish/GalleryRecords.h"
#include "Publish/Service/LegacyPhotoFiles.h"
#include "Publish/Service/MainThreadDelivery.h"
#include "Publish/Service/RepublishFolder.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <map>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The fetch as a whole failed when every record of the slice failed with one error that is
// not about the record itself (gone, or a name the server refuses).
std::optional<cloud::CloudError> requestFailure(const cloud::Database::RecordResults& results) {
    // No results give no verdict, so the caller goes on as if the request had gone through.
    if (results.empty()) return std::nullopt;
    const auto& first = results.front().result;
    for (const auto& item : results) {
        // One fetched record proves that the request itself worked; the errors beside it then
        // belong to single records.
        if (item.result) return std::nullopt;
        const cloud::CloudError& error = item.result.error();
        // Ten records that all fail with the same network error count as a failed request; nine
        // such errors and one unknownItem do not, because the server did answer for that one
        // record.
        if (error.is(cloud::ErrorCode::unknownItem) || error.is(cloud::ErrorCode::invalidArguments)) return std::nullopt;
        // Reading first.error() is valid here: had the first result held a record, the loop would
        // have returned on its first pass.
        if (error.code != first.error().code) return std::nullopt;
    }
    return first.error();
}

// Builds the record anew under a random name in the new gallery's zone, since a CloudKit reference
// can't cross zones. Keys without a value, such as a missing thumbnail or capture date, are left
// unset. sortOrder is the photo's position among the downloaded ones, which keeps the old
// gallery's order.
cloud::Record makePhotoRecord(const cloud::RecordID& galleryID, const CloudKitPublishService::LegacyPhoto& photo,
                              std::int64_t sortOrder) {
    cloud::Record record(GalleryRecords::photoType, cloud::RecordID(UUID::random().string(), galleryID.zoneID));
    // With deleteSelf, deleting the Gallery record also deletes the photos that refer to it.
    record.set("gallery", cloud::Reference{galleryID, cloud::Reference::Action::deleteSelf});
    record.set("image", cloud::Asset(photo.imageURL));
    if (photo.thumbURL) record.set("thumb", cloud::Asset(*photo.thumbURL));
    record.set("filename", photo.filename);
    record.set("sortOrder", sortOrder);
    record.set("width", photo.width);
    record.set("height", photo.height);
    record.set("byteSize", photo.byteSize);
    record.set("schemaVersion", GalleryRecords::schemaVersion);
    if (photo.captureDate) record.set("captureDate", *photo.captureDate);
    return record;
}

}  // namespace

// Takes the publishing slot on the caller's thread and leaves the work to runMigration on a global
// queue. A second call made while a publish or migration holds the slot gets the busy error
// instead of waiting.
void CloudKitPublishService::migrateToShare(PublishedGalleryEntry entry, MigrationProgress progress,
                                            MigrationCompletion completion) {
    std::uint64_t token = 0;
    std::stop_token stop;
    {
        std::unique_lock guard(lock_);
        if (publishTask_) {
            // lock_ is released first, so that no delivery to the caller happens while it is held.
            guard.unlock();
            deliverOnMainThread([completion] {
                if (completion) completion(PublishError::underlying(ServiceError::busy().errorDescription()));
            });
            return;
        }
        // These belong to whichever run holds the slot, so they may be cleared only after the
        // check above; clearing them earlier would make a running publish forget what it has to
        // roll back.
        cancelRequested_ = false;
        savedZoneID_.reset();
        savedPublicRecordIDs_.clear();
        // The slot is the migration's from here until its own reset, like a publish's.
        token = nextRunToken_++;
        publishTask_ = Run{token, std::stop_source()};
        stop = publishTask_->stop.get_token();
    }
    // The queued task doesn't keep the service alive. If the service is gone when the task starts,
    // the run is skipped and completion isn't called; otherwise self holds it until runMigration
    // returns.
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, entry = std::move(entry), progress = std::move(progress),
                                              completion = std::move(completion), token, stop] {
        if (auto self = weak.lock()) self->runMigration(entry, progress, completion, token, stop);
    });
}

// Wraps performMigration with what has to happen on every outcome: map the error, roll back, free
// the slot, report. The order matters, because finishRun clears the run's lists, the saved zone
// among them, and the rollback needs that zone.
void CloudKitPublishService::runMigration(const PublishedGalleryEntry& entry, const MigrationProgress& progress,
                                          const MigrationCompletion& completion, std::uint64_t token,
                                          const std::stop_token& stop) {
    // performMigration calls this from the worker; each text is moved into a task of its own for
    // the main thread.
    MigrationProgress report = [progress](std::string text) {
        if (progress) deliverOnMainThread([progress, text = std::move(text)] { progress(text); });
    };
    // Both the try block and the handler assign outcome, so this starting value isn't what
    // completion receives.
    Result<RepublishResult, PublishError> outcome = PublishError::cancelled();
    try {
        outcome = performMigration(entry, report, stop);
    } catch (...) {
        PublishError mapped = PublishError::underlying("The gallery couldn't be moved.");
        // The exception is thrown again only to sort it by type, which lets a single handler roll
        // back for all of them. One that is neither a PublishFailure nor a std::exception keeps
        // the general text above.
        try {
            throw;
        } catch (const PublishFailure& failure) {
            mapped = mapError(failure);
        } catch (const std::exception& other) {
            mapped = PublishError::underlying(other.what());
        } catch (...) {
        }
        // Only the new zone is taken back; the public copy was never touched before success.
        rollbackZone(mapped.errorDescription());
        outcome = mapped;
    }
    // The slot is freed before completion is delivered, so completion may start the next publish
    // or migration without being told that the service is busy.
    finishRun(token);
    deliverOnMainThread([completion, outcome] {
        if (completion) completion(outcome);
    });
}

// Downloads everything first, then creates the zone, the Gallery record, the Photo records and the
// share, and only then deletes the public copy. An error at any step before that deletion leaves
// the old gallery as it was; runMigration takes back the new zone.
RepublishResult CloudKitPublishService::performMigration(const PublishedGalleryEntry& entry,
                                                         const MigrationProgress& progress, const std::stop_token& stop) {
    if (entry.kind != PublishedGalleryKind::webLink) throw PublishFailure(ServiceError::wrongGeneration());
    requireAccount();
    checkCancelled(stop);

    auto created = RepublishFolder::create(temporaryDirectory());
    if (!created) throw PublishFailure(PublishError::underlying(created.error().message));
    // Removed with its files when this function is left, whichever way.
    const std::unique_ptr<RepublishFolder> folder = std::move(*created);

    const std::size_t count = entry.photoRecordNames.size();
    VT_BLOG("♻️ REPUBLISH: “" + entry.title + "” (" + entry.id + ") — " + std::to_string(count) + " photos to take up");
    std::vector<cloud::RecordID> ids;
    for (const auto& name : entry.photoRecordNames) ids.emplace_back(name, cloud::ZoneID::defaultZone());
    if (ids.empty()) throw PublishFailure(ServiceError::nothingToMigrate());

    // Download: each slice's files are copied before the next slice is asked for.
    auto publicDatabase = database(cloud::DatabaseScope::publicScope);
    std::vector<LegacyPhoto> photos;
    // 23 photos are fetched as 0–10, 10–20 and 20–23, the end excluded.
    for (std::size_t start = 0; start < ids.size(); start += legacyDownloadSliceSize) {
        const std::size_t end = std::min(start + legacyDownloadSliceSize, ids.size());
        checkCancelled(stop);
        // Shown before the fetch, so the number counts the records asked for so far, not the files
        // already copied.
        progress("Downloading " + std::to_string(end) + " of " + std::to_string(ids.size()) + "…");
        const std::vector<cloud::RecordID> slice(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                                 ids.begin() + static_cast<std::ptrdiff_t>(end));
        const auto results = publicDatabase->fetchRecordsBlocking(slice);
        // Without this check a lost connection would look like photos that no longer exist, and
        // the run would go on without them.
        if (auto failure = requestFailure(results)) throw PublishFailure(*failure);
        // The map points into results, so it must not outlive this pass of the loop.
        std::map<std::string, const cloud::Record*> fetched;
        for (const auto& item : results)
            if (item.result) fetched.emplace(item.key.recordName, &item.result.value());
        // Walking the slice rather than the results keeps the gallery's photo order, whatever
        // order the answer came in.
        for (const auto& id : slice) {
            auto it = fetched.find(id.recordName);
            if (it == fetched.end()) continue;
            if (auto photo = downloadLegacyPhoto(*it->second, folder->path())) photos.push_back(std::move(*photo));
        }
    }
    if (photos.empty()) throw PublishFailure(ServiceError::nothingToMigrate());

    checkCancelled(stop);
    progress("Uploading " + std::to_string(photos.size()) + " photos to the cloud store…");
    // The share is a new gallery with an id of its own: the zone, the Gallery record and the new
    // list entry all take it, and entry.id stays with the old copy.
    const std::string g = UUID::random().string();
    const cloud::ZoneID zone = GalleryRecords::zoneID(PublishDestination::iCloudShare, g);
    createZone(zone, stop);
    {
        std::lock_guard guard(lock_);
        savedZoneID_ = zone;
    }
    // From here on a failure deletes the zone, and everything in it goes with it.

    auto privateDatabase = database(cloud::DatabaseScope::privateScope);
    const std::string recordTitle = galleryTitle(entry.title);
    const cloud::RecordID galleryID = GalleryRecords::galleryRecordID(PublishDestination::iCloudShare, g);
    // The first photo that was downloaded gives the cover; if it has no thumbnail, the Gallery
    // record and the share get none.
    const std::optional<fs::path> cover = photos.front().thumbURL;
    (void)runModify(*privateDatabase,
                    {GalleryRecords::makeGalleryRecord(galleryID, recordTitle, static_cast<std::int64_t>(photos.size()),
                                                       entry.createdAt, cover)},
                    {}, nullptr, stop);

    // The Gallery record is already saved at this point, as it must be, because every Photo record
    // refers to it.
    std::vector<cloud::Record> records;
    for (std::size_t i = 0; i < photos.size(); ++i)
        records.push_back(makePhotoRecord(galleryID, photos[i], static_cast<std::int64_t>(i)));
    std::vector<std::string> savedNames;
    std::size_t size = firstChunkSize;
    // The offset moves only after a slice is saved. If records 10–15 are too large, the size drops
    // from 5 to 2 and the next request sends 10–12; refused again, it sends record 10 alone. A
    // single record that is still too large ends the migration.
    for (std::size_t offset = 0; offset < records.size();) {
        checkCancelled(stop);
        const std::size_t end = std::min(offset + size, records.size());
        const std::vector<cloud::Record> slice(records.begin() + static_cast<std::ptrdiff_t>(offset),
                                               records.begin() + static_cast<std::ptrdiff_t>(end));
        ModifyResult result;
        try {
            result = runModify(*privateDatabase, slice, {}, nullptr, stop);
        } catch (const PublishFailure& failure) {
            // A request the server finds too large is sent again smaller, and stays smaller.
            const auto* cloud = failure.cloudError();
            if (cloud && cloud->is(cloud::ErrorCode::limitExceeded) && size > 1) {
                size /= 2;
                continue;
            }
            throw;
        }
        for (const auto& id : result.completedIDs) savedNames.push_back(id.recordName);
        progress("Uploading " + std::to_string(savedNames.size()) + " of " + std::to_string(records.size()) + "…");
        offset = end;
    }

    // Saved after the photos, so the link comes into being only once the gallery behind it is
    // filled.
    const std::string link = saveShare(zone, recordTitle, PublishLinkAccess::anyoneWithLink, cover, stop);

    // Title, creation date and size option come from the old entry. The count is that of the
    // record names the server confirmed, so it can be lower than the old entry's.
    PublishedGalleryEntry migrated;
    migrated.id = g;
    migrated.title = entry.title;
    migrated.photoRecordNames = savedNames;
    migrated.photoCount = static_cast<std::int64_t>(savedNames.size());
    migrated.createdAt = entry.createdAt;
    migrated.sizeOption = entry.sizeOption;
    migrated.link = link;
    migrated.kind = PublishedGalleryKind::iCloudShare;
    migrated.zoneName = zone.zoneName;
    migrated.linkAccess = PublishLinkAccess::anyoneWithLink;

    progress("Removing the old public copy…");
    // An empty second value means that the public copy is gone. migrated is moved from here, which
    // is why the log line below counts savedNames.
    RepublishResult result{std::move(migrated), std::nullopt};
    // A PublishFailure must not leave this block: runMigration would answer it by deleting the
    // zone of a share that is already complete. A cancellation that arrives as a PublishFailure
    // during the deletion is therefore reported as an old copy still online, too.
    try {
        deletePublicCopy(entry, stop);
        VT_BLOG("✅ REPUBLISH: “" + entry.title + "” is now a cloud store share (" + std::to_string(savedNames.size()) + " photos)");
    } catch (const PublishFailure& failure) {
        // The share stands; the caller keeps the old entry and says the old copy is still online.
        VT_BLOG("⚠️ REPUBLISH: the public copy of “" + entry.title + "” was not taken down — " + failure.localizedDescription());
        result.legacyStillOnline = mapError(failure).errorDescription();
    }
    return result;
}

std::optional<CloudKitPublishService::LegacyPhoto> CloudKitPublishService::downloadLegacyPhoto(const cloud::Record& record,
                                                                                               const fs::path& folder) {
    const std::string& name = record.recordID().recordName;
    const auto* image = record.get<cloud::Asset>("image");
    if (!image || image->fileURL().empty()) return std::nullopt;
    // The record name becomes part of a file name only in the one form the program gives it.
    const auto imageName = LegacyPhotoFiles::imageFileName(name, image->fileURL());
    const auto thumbName = LegacyPhotoFiles::thumbFileName(name);
    // Both names are required, even for a record without a thumbnail.
    if (!imageName || !thumbName) return std::nullopt;

    LegacyPhoto photo;
    const auto* filename = record.get<std::string>("filename");
    photo.filename = filename ? *filename : "photo.jpg";
    // The copy is needed because CloudKit keeps downloaded asset files only for a while, and the
    // upload starts after the last slice. Without its image a photo is dropped; a thumbnail that
    // can't be copied only leaves thumbURL empty.
    auto copied = copyDownloadedAsset(image->fileURL(), folder / *imageName);
    if (!copied) return std::nullopt;
    photo.imageURL = *copied;
    if (const auto* thumb = record.get<cloud::Asset>("thumb"); thumb && !thumb->fileURL().empty())
        photo.thumbURL = copyDownloadedAsset(thumb->fileURL(), folder / *thumbName);
    if (const auto* width = record.get<std::int64_t>("width")) photo.width = *width;
    if (const auto* height = record.get<std::int64_t>("height")) photo.height = *height;
    // A record without a stored size gets the size of the copied file, or 0 if that can't be read.
    // A missing width or height simply stays 0.
    if (const auto* byteSize = record.get<std::int64_t>("byteSize")) {
        photo.byteSize = *byteSize;
    } else {
        std::error_code ec;
        const auto size = fs::file_size(photo.imageURL, ec);
        photo.byteSize = ec ? 0 : static_cast<std::int64_t>(size);
    }
    if (const auto* date = record.get<Date>("captureDate")) photo.captureDate = *date;
    return photo;
}

std::optional<fs::path> CloudKitPublishService::copyDownloadedAsset(const fs::path& source, const fs::path& destination) {
    std::error_code ignored;
    // copy_file without an overwrite option fails when the destination exists, so a leftover file
    // is removed first. Removing a file that isn't there is no error.
    fs::remove(destination, ignored);
    std::error_code ec;
    if (fs::copy_file(source, destination, ec)) return destination;
    VT_BLOG("⚠️ REPUBLISH: copy failed (" + source.filename().string() + ") — " + ec.message());
    return std::nullopt;
}

}  // namespace vt
