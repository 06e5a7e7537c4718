// SPDX-License-Identifier: GPL-3.0-or-later
// The two publish flows: an iCloud share of a zone of its own, and the public web seam.
#include "Publish/Service/CloudKitPublishService.h"

#include "Platform/Foundation/UUID.h"
#include "Publish/GalleryRecords.h"
#include "Utils/Logging/Log.h"

namespace vt {

PublishedGalleryEntry CloudKitPublishService::publishToShare(const std::string& title,
                                                             const std::vector<std::filesystem::path>& urls,
                                                             PublishSizeOption size, PublishLinkAccess linkAccess,
                                                             const Progress& progress, const std::stop_token& stop) {
    const std::vector<ExportedPhoto> exported = exportPhotos(urls, size, progress, stop);
    const std::int64_t n = static_cast<std::int64_t>(exported.size());

    const std::string g = UUID::random().string();
    const cloud::ZoneID zone = GalleryRecords::zoneID(PublishDestination::iCloudShare, g);
    VT_BLOG("📡 PUBLISH: zona " + zone.zoneName + " — “" + title + "”, " + std::to_string(n) + " foto, " + rawValue(size));

    createZone(zone, stop);
    {
        std::lock_guard guard(lock_);
        savedZoneID_ = zone;
    }
    // From here on a failure deletes the zone, and everything in it goes with it.

    auto privateDatabase = database(cloud::DatabaseScope::privateScope);
    const std::string recordTitle = galleryTitle(title);
    const cloud::RecordID galleryID = GalleryRecords::galleryRecordID(PublishDestination::iCloudShare, g);
    const cloud::Record gallery =
        GalleryRecords::makeGalleryRecord(galleryID, recordTitle, n, now(), exported.front().second.thumbURL);
    (void)runModify(*privateDatabase, {gallery}, {}, nullptr, stop);

    std::vector<std::optional<PublishExportOutput>> outputs(urls.size());
    for (const auto& [index, output] : exported) outputs[index] = output;
    const GalleryRecords::PhotoRecords photos = GalleryRecords::makePhotoRecords(galleryID, outputs);
    if (progress)
        for (const auto& [index, output] : exported) progress(index, PublishPhase::uploading(0));
    const std::vector<std::string> savedNames =
        uploadPhotoRecords(*privateDatabase, photos.records, photos.indexByName, progress, false, stop);

    const std::string link = saveShare(zone, recordTitle, linkAccess, exported.front().second.thumbURL, stop);
    VT_BLOG("✅ PUBLISH: galleria " + g + " — " + std::to_string(savedNames.size()) + " foto condivise (" +
            rawValue(linkAccess) + ")");

    PublishedGalleryEntry entry;
    entry.id = g;
    entry.title = title;
    entry.photoRecordNames = savedNames;
    entry.photoCount = static_cast<std::int64_t>(savedNames.size());
    entry.createdAt = now();
    entry.sizeOption = size;
    entry.link = link;
    entry.kind = PublishedGalleryKind::iCloudShare;
    entry.zoneName = zone.zoneName;
    entry.linkAccess = linkAccess;
    return entry;
}

PublishedGalleryEntry CloudKitPublishService::publishToPublicWeb(const std::string&, const std::vector<std::filesystem::path>&,
                                                                 PublishSizeOption, const Progress&,
                                                                 const std::stop_token& stop) {
    // The public web flow is not built yet: the run fails before it saves anything, so
    // there is nothing to roll back.
    checkCancelled(stop);
    throw PublishFailure(PublishError::underlying("Publishing to the public web isn't available yet."));
}

}  // namespace vt
