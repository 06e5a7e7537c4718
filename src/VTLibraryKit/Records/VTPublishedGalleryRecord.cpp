// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include "Platform/Dispatch/Clock.h"
#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace F = VTSchema::PublishedGalleryField;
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
    value.title = rf::text(record, F::title);
    value.link = rf::text(record, F::link);
    value.photoCount = rf::integer(record, F::photoCount).value_or(0);
    value.photoRecordNames = stringList(record, F::photoRecordNames);
    value.createdAt = rf::date(record, F::createdAt).value_or(platform::Clock::current().now());
    value.kind = rf::text(record, F::kind);
    value.sizeOption = rf::text(record, F::sizeOption);
    value.zoneName = rf::optionalText(record, F::zoneName);
    value.linkAccess = rf::optionalText(record, F::linkAccess);
    value.sourcePaths = stringList(record, F::sourcePaths);
    value.sourceAssetIDs = stringList(record, F::sourceAssetIDs);
    value.sourceNames = stringList(record, F::sourceNames);
    value.publisherDeviceID = rf::text(record, F::publisherDeviceID);
    value.schemaVersion = rf::integer(record, F::schemaVersion).value_or(1);
    return value;
}

void VTPublishedGalleryRecord::apply(cloud::Record& record) const {
    record.set(F::galleryID, galleryID);
    record.set(F::title, title);
    record.set(F::link, link);
    record.set(F::photoCount, photoCount);
    record.set(F::photoRecordNames, photoRecordNames);
    record.set(F::createdAt, createdAt);
    record.set(F::kind, kind);
    record.set(F::sizeOption, sizeOption);
    rf::setOptional(record, F::zoneName, zoneName);
    rf::setOptional(record, F::linkAccess, linkAccess);
    record.set(F::sourcePaths, sourcePaths);
    record.set(F::sourceAssetIDs, sourceAssetIDs);
    record.set(F::sourceNames, sourceNames);
    record.set(F::publisherDeviceID, publisherDeviceID);
    record.set(F::schemaVersion, schemaVersion);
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
