// SPDX-License-Identifier: GPL-3.0-or-later
// The two publish flows: an iCloud share of a zone of its own, and the public web gallery.
#include "Publish/Service/CloudKitPublishService.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Publish/GalleryRecords.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

// Exports first, so a failed export leaves nothing on the server. Then come the zone, the Gallery
// record, the Photo records and last the share, whose link is the result. The first exported photo
// supplies the cover, so exportPhotos has to deliver at least one photo or throw.
PublishedGalleryEntry CloudKitPublishService::publishToShare(const std::string& title,
                                                             const std::vector<std::filesystem::path>& urls,
                                                             PublishSizeOption size, PublishLinkAccess linkAccess,
                                                             const Progress& progress, const std::stop_token& stop) {
    const std::vector<ExportedPhoto> exported = exportPhotos(urls, size, progress, stop);
    // Counts the photos that were exported, not those asked for: if one of five urls gave no
    // output, the Gallery record is made with 4.
    const std::int64_t n = static_cast<std::int64_t>(exported.size());

    const std::string g = UUID::random().string();
    const cloud::ZoneID zone = GalleryRecords::zoneID(PublishDestination::iCloudShare, g);
    VT_BLOG("📡 PUBLISH: zone " + zone.zoneName + " — “" + title + "”, " + std::to_string(n) + " photos, " + rawValue(size));

    createZone(zone, stop);
    {
        // Noted only after createZone has returned, so a run that fails earlier has no zone on
        // record to delete. The member is shared state and is written under lock_.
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

    // Has one place for each url, with the outputs at their original index and the gaps left
    // empty. For three urls of which 0 and 2 were exported, it holds output 0, nothing, output 2.
    // The indices thus stay the ones the progress callback reports.
    std::vector<std::optional<PublishExportOutput>> outputs(urls.size());
    for (const auto& [index, output] : exported) outputs[index] = output;
    const GalleryRecords::PhotoRecords photos = GalleryRecords::makePhotoRecords(galleryID, outputs);
    // Moves all exported photos on to the upload phase at once, before the first record is sent,
    // so none still shows its export phase while waiting for its turn.
    if (progress)
        for (const auto& [index, output] : exported) progress(index, PublishPhase::uploading(0));
    const std::vector<std::string> savedNames =
        uploadPhotoRecords(*privateDatabase, photos.records, photos.indexByName, progress, false, stop);

    // Comes after the photo upload, so the link is not handed out for a gallery whose photos are
    // still on their way.
    const std::string link = saveShare(zone, recordTitle, linkAccess, exported.front().second.thumbURL, stop);
    VT_BLOG("✅ PUBLISH: gallery " + g + " — " + std::to_string(savedNames.size()) + " photos shared (" +
            rawValue(linkAccess) + ")");

    // Keeps the title as the caller gave it, while the records carry the result of galleryTitle.
    // The count comes from the names actually saved. The zone name is stored because galleryZoneID
    // needs it to find the zone again for sharing and unpublishing.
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

namespace {

// Used for log lines only; whatever is not production is reported as Development.
std::string environmentLabel() {
    return CloudKitEnvironment::current() == CloudKitEnvironment::production ? "Production" : "Development";
}

}  // namespace

// Has no zone of its own that could be deleted as a whole. Until the photos are up,
// savedPublicRecordIDs_ names the Gallery record for the rollback instead. The returned entry also
// records where each photo came from, which republishTargets needs later.
PublishedGalleryEntry CloudKitPublishService::publishToPublicWeb(const std::string& title,
                                                                 const std::vector<std::filesystem::path>& urls,
                                                                 PublishSizeOption size, const Progress& progress,
                                                                 const std::stop_token& stop) {
    const std::vector<ExportedPhoto> exported = exportPhotos(urls, size, progress, stop);
    const std::int64_t n = static_cast<std::int64_t>(exported.size());

    const std::string g = UUID::random().string();
    const cloud::RecordID galleryID = GalleryRecords::galleryRecordID(PublishDestination::publicWeb, g);
    const std::string label = environmentLabel();
    VT_BLOG("🌐 PUBLISH WEB: gallery " + g + " — “" + title + "”, " + std::to_string(n) + " photos, " + rawValue(size) +
            " [public database " + label + "]");

    const cloud::Record gallery =
        GalleryRecords::makeGalleryRecord(galleryID, galleryTitle(title), n, now(), exported.front().second.thumbURL);
    {
        // Listed before the save: a failure from here on deletes it, and its photos with it.
        std::lock_guard guard(lock_);
        savedPublicRecordIDs_ = {galleryID};
    }
    auto publicDatabase = database(cloud::DatabaseScope::publicScope);
    (void)runModify(*publicDatabase, {gallery}, {}, nullptr, stop);

    std::vector<std::optional<PublishExportOutput>> outputs(urls.size());
    for (const auto& [index, output] : exported) outputs[index] = output;
    const GalleryRecords::PhotoRecords photos = GalleryRecords::makePhotoRecords(galleryID, outputs);
    if (progress)
        for (const auto& [index, output] : exported) progress(index, PublishPhase::uploading(0));
    // The names come back in an order this code does not rely on, so they are sorted by gallery
    // index. If p3, p1, p2 return with indices 2, 0, 1, the list becomes p1, p2, p3.
    std::vector<std::string> savedNames =
        uploadPhotoRecords(*publicDatabase, photos.records, photos.indexByName, progress, true, stop);
    // Kept in gallery order, so that each name stays paired with its source below.
    std::stable_sort(savedNames.begin(), savedNames.end(), [&](const std::string& a, const std::string& b) {
        // at() throws for a name it does not know, so each saved name has to be one that
        // makePhotoRecords produced.
        return photos.indexByName.at(a) < photos.indexByName.at(b);
    });

    const std::string link = PublishedGalleryEntry::publicWebURL(g);
    {
        std::lock_guard guard(lock_);
        // Cleared once the upload has succeeded: from here the gallery is online, and a later
        // failure in building the entry must not lead to its deletion.
        savedPublicRecordIDs_.clear();
    }
    VT_BLOG("✅ PUBLISH WEB: gallery " + g + " — " + std::to_string(savedNames.size()) + " photos online, " + link);
    verifyPublicReadback(galleryID);

    // The three lists grow together, one element for each exported photo, and index j in all of
    // them means the same photo as photoRecordNames[j].
    std::vector<std::string> paths, assetIDs, names;
    for (const auto& [index, output] : exported) {
        const std::filesystem::path u = platform::standardizedPath(urls[index]);
        paths.push_back(u.string());
        const auto assetID = RawEditHistory::assetID(u);
        // A missing asset ID becomes an empty string instead of being left out. If the second of
        // three photos has none, the list still has three elements and the third ID keeps position
        // 2.
        assetIDs.push_back(assetID ? assetID->string() : std::string());
        names.push_back(u.filename().string());
    }

    PublishedGalleryEntry entry;
    entry.id = g;
    entry.title = title;
    entry.photoRecordNames = savedNames;
    entry.photoCount = static_cast<std::int64_t>(savedNames.size());
    entry.createdAt = now();
    entry.sizeOption = size;
    entry.link = link;
    entry.kind = PublishedGalleryKind::publicWeb;
    entry.sourcePaths = std::move(paths);
    entry.sourceAssetIDs = std::move(assetIDs);
    entry.sourceNames = std::move(names);
    return entry;
}

// The blocking fetch and the possible pause run on a utility queue, so publishing returns without
// waiting for them. The block takes what it needs by value and does not capture this.
void CloudKitPublishService::verifyPublicReadback(const cloud::RecordID& galleryID) {
    auto publicDatabase = database(cloud::DatabaseScope::publicScope);
    auto sleeper = dependencies_.sleeper;
    const std::string label = environmentLabel();
    // Changes nothing but the log, so it may outlive the run and the service.
    platform::DispatchQueue::global(platform::QoS::utility)->async([publicDatabase, sleeper, galleryID, label] {
        readBackPublicGallery(*publicDatabase, *sleeper, galleryID, label);
    });
}

// Sorts the answer into three cases: readable, unknown to the server, or no usable answer. Only
// the second leads to the warning about a dead link; a network error, for instance, says nothing
// about whether the gallery exists.
void CloudKitPublishService::readBackPublicGallery(const cloud::Database& publicDatabase, PublishSleeper& sleeper,
                                                   const cloud::RecordID& galleryID, const std::string& label) {
    const std::string& g = galleryID.recordName;
    auto fetch = [&]() -> cloud::CloudResult<cloud::Record> { return publicDatabase.fetchRecordsBlocking({galleryID}).at(0).result; };
    auto found = fetch();
    // A record that was just saved may not be visible to a fetch yet, so unknownItem is asked
    // about once more after a pause. The warning therefore needs two such answers in a row. Other
    // errors are not tried again.
    if (!found && found.error().is(cloud::ErrorCode::unknownItem)) {
        (void)sleeper.sleep(platform::Duration(3), {});
        found = fetch();
    }
    if (found) {
        VT_BLOG("🔎 PUBLISH WEB: " + g + " can be read back from the public database [" + label + "] — the link opens");
    } else if (found.error().is(cloud::ErrorCode::unknownItem)) {
        VT_BLOG("⚠️ PUBLISH WEB: " + g + " CANNOT be read back from the public database [" + label + "] — " +
                "the link will say “This gallery no longer exists”. " +
                "The two possible causes: the page reads the OTHER environment " +
                "(a development build publishes to Development, and its link carries " +
                "&env=development for that), or the Gallery/Photo record types are not " +
                "in the Production schema of the cloud store.");
    } else {
        VT_BLOG("🔎 PUBLISH WEB: reading back " + g + " did not succeed (" + PublishFailure(found.error()).localizedDescription() +
                ") — nothing concluded, the gallery stays as it is");
    }
}

}  // namespace vt
