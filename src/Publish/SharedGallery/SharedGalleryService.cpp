// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedGalleryService.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Publish/GalleryRecords.h"
#include "Publish/Service/GalleryTitle.h"
#include "Publish/SharedGallery/SharedDownloadFolder.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Opens a shared gallery in three blocking steps: acceptance settles the zone and the database
// scope, loading reads that zone into a title and ordered photos, and downloading places one
// photo's full-size asset in a local folder. The scope from the first step has to travel with the
// later calls, because the user's own gallery is read from the private database and another
// person's from the shared one. The asynchronous forms wrap these blocking ones through one
// helper, which moves the work to a worker and the answer to the main queue. Failures travel as
// values inside the result.
constexpr const char* someone = "someone";

cloud::CloudError noContainer() {
    return cloud::CloudError(cloud::ErrorCode::notAuthenticated, "This copy of Vantrel has no cloud container.");
}

// Runs `work` on a user-initiated worker and hands its result to `done` on the main queue.
template <class T>
void runAndAnswer(std::function<SharedGalleryResult<T>()> work, std::function<void(SharedGalleryResult<T>)> done) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([work = std::move(work), done = std::move(done)] {
        // The shared pointer lets the main-queue closure, whose captures are const and which may
        // be copied, move the value out on its single run instead of copying a whole gallery.
        auto result = std::make_shared<SharedGalleryResult<T>>(work());
        platform::onMain([done, result] {
            // An empty callback is allowed: the work still runs and its result is dropped.
            if (done) done(std::move(*result));
        });
    });
}

}  // namespace

// The container is looked up once, on the first call. Because this instance lives until the
// process ends, the raw `this` held by its running work stays valid.
SharedGalleryService& SharedGalleryService::shared() {
    // Never destroyed: answers may still arrive while the process ends.
    static SharedGalleryService* service = new SharedGalleryService(entitledCloudContainer());
    return *service;
}

// A null container is accepted here and surfaces later as a not-authenticated failure from the
// call that needs it. An empty folder path selects the default location.
SharedGalleryService::SharedGalleryService(std::shared_ptr<cloud::Container> container, fs::path downloadFolder)
    : container_(std::move(container)),
      downloadFolder_(downloadFolder.empty() ? SharedDownloadFolder::defaultLocation() : std::move(downloadFolder)) {}

const std::vector<std::string>& SharedGalleryService::listingKeys() {
    // Loading builds the gallery and its photos from these fields alone, so a field newly read
    // there has to be added here too, or it will look absent in each record.
    static const std::vector<std::string> keys{"title",  "photoCount", "publishedAt", "coverThumb",
                                               "thumb",  "filename",   "sortOrder",   "width",
                                               "height", "byteSize",   "captureDate", "schemaVersion"};
    return keys;
}

std::optional<std::string> SharedGalleryService::ownerName(const cloud::UserIdentity& owner) {
    std::string name = VTFolderShareCore::formattedPersonName(owner);
    if (name.empty()) return std::nullopt;
    return name;
}

std::shared_ptr<cloud::Database> SharedGalleryService::database(cloud::DatabaseScope scope) const {
    if (!container_) return nullptr;
    switch (scope) {
    case cloud::DatabaseScope::publicScope: return container_->publicCloudDatabase();
    case cloud::DatabaseScope::privateScope: return container_->privateCloudDatabase();
    // Whatever is neither public nor private is read from the shared database.
    default: return container_->sharedCloudDatabase();
    }
}

SharedGalleryResult<SharedGalleryService::Acceptance> SharedGalleryService::acceptBlocking(
    const cloud::ShareMetadata& metadata) const {
    const cloud::ZoneID zone = metadata.share.recordID.zoneID;
    // The owner has nothing to accept, so this path returns before the container is touched and
    // works without one; the later load then reports the missing container. Metadata without a
    // participant is treated as another person's share.
    if (metadata.participant && metadata.participant->role == cloud::ShareParticipant::Role::owner) {
        VT_BLOG("🔗 SHARE: link of MY gallery (" + zone.zoneName + ") — read from the private database");
        return Acceptance{zone, cloud::DatabaseScope::privateScope};
    }
    VT_BLOG("🔗 SHARE: accepting the share " + zone.zoneName + " of " +
            ownerName(metadata.ownerIdentity).value_or(someone));
    if (!container_) return SharedGalleryFailure(noContainer());
    auto accepted = container_->acceptShareBlocking(metadata.share.url);
    // A share this user accepted before is as good as a new acceptance.
    if (!accepted && !accepted.error().is(cloud::ErrorCode::alreadyShared)) return SharedGalleryFailure(accepted.error());
    return Acceptance{zone, cloud::DatabaseScope::sharedScope};
}

// Starts with no token and passes each page's token to the next request until a page says nothing
// more is coming. With pages of 200 and 30 records the loop runs twice and returns 230; if the
// second request fails, the first 200 are dropped and only the error is returned.
SharedGalleryResult<std::vector<cloud::Record>> SharedGalleryService::fetchZoneRecords(
    const cloud::ZoneID& zoneID, const cloud::Database& database) const {
    std::vector<cloud::Record> records;
    std::optional<cloud::ChangeToken> token;
    // All changes from the beginning, page after page, so the caller gets the whole zone at once.
    for (;;) {
        auto page = database.fetchZoneChangesBlocking(zoneID, token, listingKeys());
        if (!page) return SharedGalleryFailure(page.error());
        for (auto& record : page->changed) records.push_back(std::move(record));
        if (!page->moreComing) break;
        // Without this step the next request would start from the beginning again and the loop
        // would collect the same page repeatedly.
        token = page->token;
    }
    return records;
}

SharedGalleryResult<SharedGallery> SharedGalleryService::loadGalleryBlocking(const cloud::ZoneID& zoneID,
                                                                             cloud::DatabaseScope scope) const {
    auto db = database(scope);
    if (!db) return SharedGalleryFailure(noContainer());
    auto records = fetchZoneRecords(zoneID, *db);
    if (!records) return records.error();
    // The first gallery record in arrival order supplies the title; further ones are ignored.
    // Photos are gathered in a separate pass because they may arrive before it.
    const auto galleryRecord = std::find_if(records->begin(), records->end(), [](const cloud::Record& r) {
        return r.recordType() == GalleryRecords::galleryType;
    });
    if (galleryRecord == records->end()) return SharedGalleryFailure(SharedGalleryError::noGalleryInZone);

    SharedGallery gallery;
    gallery.zoneID = zoneID;
    gallery.scope = scope;
    const auto* title = galleryRecord->get<std::string>("title");
    // "publish.gallery.untitled"
    gallery.title = title ? *title : std::string(GalleryTitle::untitled);
    for (const auto& record : *records)
        if (record.recordType() == GalleryRecords::photoType) gallery.photos.push_back(SharedPhoto::fromRecord(record));
    // Stability keeps arrival order among equal positions, which matters because a record without
    // a sort order counts as 0. Photos A, B and C arriving with 2, 0 and 0 end up as B, C, A.
    std::stable_sort(gallery.photos.begin(), gallery.photos.end(),
                     [](const SharedPhoto& a, const SharedPhoto& b) { return a.sortOrder < b.sortOrder; });
    VT_BLOG("🔗 SHARE: gallery “" + gallery.title + "” read — " + std::to_string(gallery.photos.size()) + " photos");
    return gallery;
}

SharedGalleryResult<fs::path> SharedGalleryService::downloadImageBlocking(const SharedPhoto& photo,
                                                                          cloud::DatabaseScope scope) const {
    auto db = database(scope);
    if (!db) return SharedGalleryFailure(noContainer());
    // The photo is fetched again by its ID because the listing leaves out the full-size asset that
    // is needed here.
    auto fetched = db->fetchRecordsBlocking({photo.id});
    // Failure has two levels: the answer may hold no entry at all, or an entry that carries its
    // own error. Both are ruled out before the record is used.
    if (fetched.empty()) return SharedGalleryFailure(cloud::CloudError(cloud::ErrorCode::unknownItem, "no answer for the photo"));
    if (!fetched.front().result) return SharedGalleryFailure(fetched.front().result.error());
    const cloud::Record& record = fetched.front().result.value();
    const auto* image = record.get<cloud::Asset>("image");
    if (!image || image->fileURL().empty()) return SharedGalleryFailure(SharedGalleryError::noImage);

    // The folder is prepared only once an image is in hand, so a failed fetch never touches the
    // disk.
    auto folder = SharedDownloadFolder::prepare(downloadFolder_);
    if (!folder) return SharedGalleryFailure(folder.error());
    // Every download replaces the previous copy of the same name.
    auto copy = SharedDownloadFolder::placeCopy(image->fileURL(), *folder,
                                                SharedDownloadFolder::copyName(photo.id.recordName, photo.filename));
    if (!copy) return SharedGalleryFailure(copy.error());
    return *copy;
}

void SharedGalleryService::accept(cloud::ShareMetadata metadata, Completion<Acceptance> done) const {
    // The metadata is moved into the closure, while the service is captured by plain pointer and
    // therefore has to outlive the running work.
    runAndAnswer<Acceptance>([this, metadata = std::move(metadata)] { return acceptBlocking(metadata); }, std::move(done));
}

void SharedGalleryService::loadGallery(cloud::ZoneID zoneID, cloud::DatabaseScope scope, Completion<SharedGallery> done) const {
    runAndAnswer<SharedGallery>([this, zoneID = std::move(zoneID), scope] { return loadGalleryBlocking(zoneID, scope); },
                                std::move(done));
}

void SharedGalleryService::downloadImage(SharedPhoto photo, cloud::DatabaseScope scope, Completion<fs::path> done) const {
    runAndAnswer<fs::path>([this, photo = std::move(photo), scope] { return downloadImageBlocking(photo, scope); },
                           std::move(done));
}

std::string SharedGalleryService::acceptanceFailureText(const SharedGalleryFailure& failure) {
    return acceptanceFailureText(failure, CloudKitEnvironment::current());
}

std::string SharedGalleryService::acceptanceFailureText(const SharedGalleryFailure& failure,
                                                        CloudKitEnvironment environment) {
    std::string text = failure.localizedDescription();
    if (environment == CloudKitEnvironment::development) {
        // "share.dev.receiveHint" — Hint appended to a share-acceptance failure when the app
        // runs against the Development cloud database
        text += "\n\nThis copy of Vantrel works in the Development cloud database. If that invitation came from a "
                "release copy it lives in Production, and it can't be opened from here.";
    }
    return text;
}

}  // namespace vt
