// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace AssetF = VTSchema::AssetField;
namespace rf = recordfields;

std::optional<VTAssetRecord> VTAssetRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::asset) return std::nullopt;
    auto id = VTAssetID::parseAssetRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    const auto* folderRef = record.get<cloud::Reference>(AssetF::folderRef);
    if (!folderRef) return std::nullopt;
    auto folderID = VTAssetID::parseFolderRecordName(folderRef->recordID.recordName);
    if (!folderID) return std::nullopt;

    VTAssetRecord value;
    value.id = *id;
    value.folderID = *folderID;
    value.fileName = rf::text(record, AssetF::fileName);
    value.relativePath = rf::text(record, AssetF::relativePath);
    value.macRootPath = rf::text(record, AssetF::macRootPath);
    value.deviceID = rf::text(record, AssetF::deviceID);
    value.byteSize = rf::integer(record, AssetF::byteSize).value_or(0);
    value.fileModifiedAt = rf::date(record, AssetF::fileModifiedAt).value_or(Date{});
    value.contentFingerprint = rf::text(record, AssetF::contentFingerprint);
    value.pixelWidth = rf::integer(record, AssetF::pixelWidth).value_or(0);
    value.pixelHeight = rf::integer(record, AssetF::pixelHeight).value_or(0);
    value.captureDate = rf::date(record, AssetF::captureDate);
    value.rating = rf::integer(record, AssetF::rating).value_or(0);
    value.label = rf::optionalText(record, AssetF::label);
    value.thumb = rf::asset(record, AssetF::thumb);
    value.thumb256 = rf::asset(record, AssetF::thumb256);
    value.thumb1024 = rf::asset(record, AssetF::thumb1024);
    value.thumb2048 = rf::asset(record, AssetF::thumb2048);
    value.hasProxy = rf::flag(record, AssetF::hasProxy);
    value.xmpContent = rf::text(record, AssetF::xmpContent);
    value.xmpAsset = rf::asset(record, AssetF::xmpAsset);
    value.xmpModifiedAt = rf::date(record, AssetF::xmpModifiedAt);
    value.xmpWriterDevice = rf::optionalText(record, AssetF::xmpWriterDevice);
    value.schemaVersion = rf::integer(record, AssetF::schemaVersion).value_or(1);
    return value;
}

void VTAssetRecord::apply(cloud::Record& record) const {
    // The folder record lives in the same zone as the photo's.
    record.set(AssetF::folderRef, cloud::Reference{cloud::RecordID(VTAssetID::folderRecordName(folderID),
                                                              record.recordID().zoneID),
                                              cloud::Reference::Action::none});
    record.set(AssetF::fileName, fileName);
    record.set(AssetF::relativePath, relativePath);
    record.set(AssetF::macRootPath, macRootPath);
    record.set(AssetF::deviceID, deviceID);
    record.set(AssetF::byteSize, byteSize);
    record.set(AssetF::fileModifiedAt, fileModifiedAt);
    record.set(AssetF::contentFingerprint, contentFingerprint);
    if (!pixelSizeIsUnknown) {
        record.set(AssetF::pixelWidth, pixelWidth);
        record.set(AssetF::pixelHeight, pixelHeight);
        rf::setOptional(record, AssetF::captureDate, captureDate);
    }
    record.set(AssetF::rating, rating);
    rf::setOptional(record, AssetF::label, label);
    const std::pair<const char*, const VTFileAsset*> thumbs[] = {
        {AssetF::thumb, &thumb}, {AssetF::thumb256, &thumb256}, {AssetF::thumb1024, &thumb1024}, {AssetF::thumb2048, &thumb2048}};
    for (const auto& [key, asset] : thumbs) {
        if (*asset) rf::setAssetIfLocal(record, key, *asset);
        else if (clearsMissingThumbs) record.remove(key);
    }
    rf::setFlag(record, AssetF::hasProxy, hasProxy);
    record.set(AssetF::xmpContent, xmpContent);
    rf::setAssetIfLocal(record, AssetF::xmpAsset, xmpAsset);
    rf::setOptional(record, AssetF::xmpModifiedAt, xmpModifiedAt);
    rf::setOptional(record, AssetF::xmpWriterDevice, xmpWriterDevice);
    record.set(AssetF::schemaVersion, schemaVersion);
}

std::vector<std::pair<int, VTFileAsset>> VTAssetRecord::thumbnailAssetsByEdge() const {
    std::vector<std::pair<int, VTFileAsset>> tiers;
    for (const auto& [edge, asset] : {std::pair{256, thumb256}, {512, thumb}, {1024, thumb1024}, {2048, thumb2048}})
        if (asset) tiers.emplace_back(edge, asset);
    return tiers;
}

std::optional<std::pair<int, VTFileAsset>> VTAssetRecord::largestThumbnailAsset() const {
    auto tiers = thumbnailAssetsByEdge();
    if (tiers.empty()) return std::nullopt;
    return tiers.back();
}

}  // namespace vt
