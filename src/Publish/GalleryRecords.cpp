// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/GalleryRecords.h"

#include "Cloud/Values/Asset.h"
#include "Cloud/Values/Reference.h"
#include "Platform/Foundation/UUID.h"

namespace vt::GalleryRecords {

// Builds the cloud records that describe a published gallery, without sending them. The
// destination and gallery ID decide the zone, the gallery record takes the gallery ID as its name,
// and the photo records are then made from that record's ID. Each photo points back to the gallery
// and shares its zone.
cloud::ZoneID zoneID(PublishDestination destination, const std::string& galleryID) {
    if (destination == PublishDestination::publicWeb) return cloud::ZoneID::defaultZone();
    // Gallery "abc" gets the zone "VTGallery-abc", so each share has a zone to itself.
    return cloud::ZoneID(zonePrefix + galleryID, cloud::defaultOwnerName);
}

cloud::RecordID galleryRecordID(PublishDestination destination, const std::string& galleryID) {
    return cloud::RecordID(galleryID, zoneID(destination, galleryID));
}

cloud::Record makeGalleryRecord(const cloud::RecordID& id, const std::string& title, std::int64_t photoCount,
                                Date publishedAt, const std::optional<std::filesystem::path>& coverThumb) {
    cloud::Record record(galleryType, id);
    record.set("title", title);
    record.set("photoCount", photoCount);
    record.set("publishedAt", publishedAt);
    if (coverThumb) record.set("coverThumb", cloud::Asset(*coverThumb));
    record.set("schemaVersion", schemaVersion);
    return record;
}

cloud::Record makePhotoRecord(const cloud::RecordID& id, const cloud::RecordID& galleryID,
                              const PublishExportOutput& output, std::int64_t sortOrder) {
    cloud::Record record(photoType, id);
    // With deleteSelf the photo goes when the gallery record it refers to is deleted.
    record.set("gallery", cloud::Reference{galleryID, cloud::Reference::Action::deleteSelf});
    record.set("image", cloud::Asset(output.fileURL));
    record.set("thumb", cloud::Asset(output.thumbURL));
    // Renditions the export did not write get no field at all, never an empty asset.
    if (output.thumb256URL) record.set("thumb256", cloud::Asset(*output.thumb256URL));
    if (output.image1024URL) record.set("image1024", cloud::Asset(*output.image1024URL));
    if (output.image2048URL) record.set("image2048", cloud::Asset(*output.image2048URL));
    record.set("filename", output.filename);
    record.set("sortOrder", sortOrder);
    record.set("width", output.width);
    record.set("height", output.height);
    record.set("byteSize", output.byteSize);
    record.set("schemaVersion", schemaVersion);
    // A photo without a capture date gets no field, so readers must accept its absence.
    if (output.captureDate) record.set("captureDate", *output.captureDate);
    return record;
}

PhotoRecords makePhotoRecords(const cloud::RecordID& galleryID,
                              const std::vector<std::optional<PublishExportOutput>>& outputs) {
    PhotoRecords result;
    // Counts exported photos, while i counts the caller's slots. For outputs A, absent, C the sort
    // orders are 0 and 1, but indexByName holds 0 and 2, so a result for C's record leads back to
    // slot 2.
    std::int64_t position = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i]) continue;
        // The gallery's own zone is reused, because a reference cannot cross zones.
        cloud::RecordID id(UUID::random().string(), galleryID.zoneID);
        result.indexByName[id.recordName] = i;
        result.records.push_back(makePhotoRecord(id, galleryID, *outputs[i], position++));
    }
    return result;
}

}  // namespace vt::GalleryRecords
