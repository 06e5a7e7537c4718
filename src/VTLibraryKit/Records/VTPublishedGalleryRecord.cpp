// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include "Platform/Dispatch/Clock.h"
#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace GalleryF = VTSchema::PublishedGalleryField;
namespace rf = recordfields;

bool VTPublishedGalleryRecord::Match::matches(const std::string& path, const std::optional<std::string>& assetID,
                                              const std::optional<std::string>& name) const {
    if (paths.contains(path)) return true;
    // A photo with an asset ID is that ID: another photo of the same file name, published
    // without one, is not it.
    if (assetID) return assetIDs.contains(*assetID);
    return name && namesWithoutAssetID.contains(*name);
}

void VTPublishedGalleryRecord::Match::formUnion(const Match& other) {
    paths.insert(other.paths.begin(), other.paths.end());
    assetIDs.insert(other.assetIDs.begin(), other.assetIDs.end());
    namesWithoutAssetID.insert(other.namesWithoutAssetID.begin(), other.namesWithoutAssetID.end());
}

bool VTPublishedGalleryRecord::Match::isEmpty() const {
    return paths.empty() && assetIDs.empty() && namesWithoutAssetID.empty();
}

std::vector<std::string> VTPublishedGalleryRecord::stringList(const cloud::Record& record, const char* key) {
    if (const auto* list = record.get<cloud::StringList>(key)) return *list;
    if (const auto* single = record.get<std::string>(key)) return {*single};
    return {};
}

std::optional<VTPublishedGalleryRecord> VTPublishedGalleryRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::publishedGallery) return std::nullopt;
    auto id = VTAssetID::parseGalleryRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTPublishedGalleryRecord value;
    value.galleryID = *id;
    value.title = rf::text(record, GalleryF::title);
    value.link = rf::text(record, GalleryF::link);
    value.photoCount = rf::integer(record, GalleryF::photoCount).value_or(0);
    value.photoRecordNames = stringList(record, GalleryF::photoRecordNames);
    value.createdAt = rf::date(record, GalleryF::createdAt).value_or(platform::Clock::current().now());
    value.kind = rf::text(record, GalleryF::kind);
    value.sizeOption = rf::text(record, GalleryF::sizeOption);
    value.zoneName = rf::optionalText(record, GalleryF::zoneName);
    value.linkAccess = rf::optionalText(record, GalleryF::linkAccess);
    value.sourcePaths = stringList(record, GalleryF::sourcePaths);
    value.sourceAssetIDs = stringList(record, GalleryF::sourceAssetIDs);
    value.sourceNames = stringList(record, GalleryF::sourceNames);
    value.publisherDeviceID = rf::text(record, GalleryF::publisherDeviceID);
    value.schemaVersion = rf::integer(record, GalleryF::schemaVersion).value_or(1);
    return value;
}

void VTPublishedGalleryRecord::apply(cloud::Record& record) const {
    record.set(GalleryF::galleryID, galleryID);
    record.set(GalleryF::title, title);
    record.set(GalleryF::link, link);
    record.set(GalleryF::photoCount, photoCount);
    record.set(GalleryF::photoRecordNames, photoRecordNames);
    record.set(GalleryF::createdAt, createdAt);
    record.set(GalleryF::kind, kind);
    record.set(GalleryF::sizeOption, sizeOption);
    rf::setOptional(record, GalleryF::zoneName, zoneName);
    rf::setOptional(record, GalleryF::linkAccess, linkAccess);
    record.set(GalleryF::sourcePaths, sourcePaths);
    record.set(GalleryF::sourceAssetIDs, sourceAssetIDs);
    record.set(GalleryF::sourceNames, sourceNames);
    record.set(GalleryF::publisherDeviceID, publisherDeviceID);
    record.set(GalleryF::schemaVersion, schemaVersion);
}

cloud::RecordID VTPublishedGalleryRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::galleryRecordName(galleryID), zone);
}

cloud::Record VTPublishedGalleryRecord::makeRecord(const cloud::ZoneID& zone) const {
    cloud::Record record(VTSchema::RecordType::publishedGallery, recordID(zone));
    apply(record);
    return record;
}

VTPublishedGalleryRecord::Match VTPublishedGalleryRecord::match() const {
    Match m;
    m.paths.insert(sourcePaths.begin(), sourcePaths.end());
    for (std::size_t i = 0; i < sourceNames.size(); ++i) {
        const std::string assetID = i < sourceAssetIDs.size() ? sourceAssetIDs[i] : std::string();
        if (!assetID.empty()) m.assetIDs.insert(assetID);
        else if (!sourceNames[i].empty()) m.namesWithoutAssetID.insert(sourceNames[i]);
    }
    for (const std::string& assetID : sourceAssetIDs)
        if (!assetID.empty()) m.assetIDs.insert(assetID);
    return m;
}

}  // namespace vt
