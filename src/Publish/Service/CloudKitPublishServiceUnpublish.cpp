// SPDX-License-Identifier: GPL-3.0-or-later
// Unpublishing: a share gallery loses its zone, a public one its records in the public database.
#include "Publish/Service/CloudKitPublishService.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Publish/GalleryRecords.h"
#include "Publish/Service/MainThreadDelivery.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

// Uses the zone name stored at publishing time; an entry without one gets the prefix followed by
// its id. fetchGalleryShare and deleteGalleryZone both come through here, so sharing and
// unpublishing address the same zone.
cloud::ZoneID CloudKitPublishService::galleryZoneID(const PublishedGalleryEntry& entry) {
    return cloud::ZoneID(entry.zoneName.value_or(GalleryRecords::zonePrefix + entry.id), cloud::defaultOwnerName);
}

// Runs the deletion on a worker and delivers the outcome on the main thread. It does not change
// the gallery list itself; the caller learns from the completion whether the entry can go.
void CloudKitPublishService::unpublish(PublishedGalleryEntry entry, UnpublishCompletion completion) {
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    platform::DispatchQueue::global()->async([weak, entry = std::move(entry), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        // Starts out as success and is replaced only in the two handlers below, so a deletion that
        // returns normally needs no further step.
        Result<void, PublishError> outcome;
        try {
            if (entry.kind == PublishedGalleryKind::iCloudShare) self->deleteGalleryZone(entry);
            else self->deletePublicCopy(entry);
            VT_BLOG("🗑️ UNPUBLISH: gallery " + entry.id + " unpublished (" + std::to_string(entry.photoCount) + " photos, " +
                    rawValue(entry.kind) + ")");
        } catch (const PublishFailure& failure) {
            VT_BLOG("⚠️ UNPUBLISH: gallery " + entry.id + " — " + failure.localizedDescription());
            outcome = mapError(failure);
        } catch (const std::exception& other) {
            VT_BLOG("⚠️ UNPUBLISH: gallery " + entry.id + " — " + other.what());
            outcome = PublishError::underlying(other.what());
        }
        deliverOnMainThread([completion, outcome] {
            if (completion) completion(outcome);
        });
    });
}

// Deleting the zone takes the Gallery record, the photos and the share with it, so no record names
// are needed. An error other than the two accepted below is thrown on to unpublish.
void CloudKitPublishService::deleteGalleryZone(const PublishedGalleryEntry& entry) {
    auto results = database(cloud::DatabaseScope::privateScope)->deleteZonesBlocking({galleryZoneID(entry)});
    for (const auto& item : results) {
        if (item.result) continue;
        // Deleted before, from this computer or another one: the link is gone all the same.
        const cloud::CloudError& error = item.result.error();
        if (error.is(cloud::ErrorCode::zoneNotFound) || error.is(cloud::ErrorCode::unknownItem)) continue;
        throw PublishFailure(error);
    }
}

// The public database has no zone per gallery, so the records are deleted by name from the default
// zone, which other galleries use as well.
void CloudKitPublishService::deletePublicCopy(const PublishedGalleryEntry& entry, const std::stop_token& stop) {
    auto publicDatabase = database(cloud::DatabaseScope::publicScope);
    const cloud::ZoneID zone = cloud::ZoneID::defaultZone();
    // The Gallery record first: the page stops showing the gallery even if a later slice fails.
    (void)runModify(*publicDatabase, {}, {cloud::RecordID(entry.id, zone)}, nullptr, stop);
    const auto& names = entry.photoRecordNames;
    // Splits the names to keep each request within unpublishSliceSize. If that were 200, 450 names
    // would go as 0 to 199, 200 to 399 and 400 to 449, with std::min cutting the last slice short.
    // An empty list sends no photo request.
    for (std::size_t start = 0; start < names.size(); start += unpublishSliceSize) {
        std::vector<cloud::RecordID> slice;
        const std::size_t end = std::min(names.size(), start + unpublishSliceSize);
        for (std::size_t i = start; i < end; ++i) slice.emplace_back(names[i], zone);
        (void)runModify(*publicDatabase, {}, slice, nullptr, stop);
    }
}

}  // namespace vt
