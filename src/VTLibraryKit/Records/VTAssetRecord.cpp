// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace F = VTSchema::AssetField;
namespace rf = recordfields;

std::optional<VTAssetRecord> VTAssetRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::asset) return std::nullopt;
    auto id = VTAssetID::parseAssetRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    const auto* folderRef = record.get<cloud::Reference>(F::folderRef);
    if (!folderRef) return std::nullopt;
    auto folderID = VTAssetID::parseFolderRecordName(folderRef->recordID.recordName);
    if (!folderID) return std::nullopt;

    VTAssetRecord value;
    value.id = *id;
    value.folderID = *folderID;
    value.fileName = rf::text(record, F::fileName);
    value.relativePath = rf::text(record, F::relativePath);
    value.macRootPath = rf::text(record, F::macRootPath);
    value.deviceID = rf::text(record, F::deviceID);
    value.byteSize = rf::integer(record, F::byteSize).value_or(0);
    value.fileModifiedAt = rf::date(record, F::fileModifiedAt).value_or(Date{});
    value.contentFingerprint = rf::text(record, F::contentFingerprint);
    value.pixelWidth = rf::integer(record, F::pixelWidth).value_or(0);
    value.pixelHeight = rf::integer(record, F::pixelHeight).value_or(0);
    value.captureDate = rf::date(record, F::captureDate);
    value.rating = rf::integer(record, F::rating).value_or(0);
    value.label = rf::optionalText(record, F::label);
    value.thumb = rf::asset(record, F::thumb);
    value.thumb256 = rf::asset(record, F::thumb256);
    value.thumb1024 = rf::asset(record, F::thumb1024);
    value.thumb2048 = rf::asset(record, F::thumb2048);
    value.hasProxy = rf::flag(record, F::hasProxy);
    value.xmpContent = rf::text(record, F::xmpContent);
    value.xmpAsset = rf::asset(record, F::xmpAsset);
    value.xmpModifiedAt = rf::date(record, F::xmpModifiedAt);
    value.xmpWriterDevice = rf::optionalText(record, F::xmpWriterDevice);
    value.schemaVersion = rf::integer(record, F::schemaVersion).value_or(1);
    return value;
}

void VTAssetRecord::apply(cloud::Record& record) const {
    // The folder record lives in the same zone as the photo's.
    record.set(F::folderRef, cloud::Reference{cloud::RecordID(VTAssetID::folderRecordName(folderID),
                                                              record.recordID().zoneID),
                                              cloud::Reference::Action::none});
    record.set(F::fileName, fileName);
    record.set(F::relativePath, relativePath);
    record.set(F::macRootPath, macRootPath);
    record.set(F::deviceID, deviceID);
    record.set(F::byteSize, byteSize);
    record.set(F::fileModifiedAt, fileModifiedAt);
    record.set(F::contentFingerprint, contentFingerprint);
    if (!pixelSizeIsUnknown) {
        record.set(F::pixelWidth, pixelWidth);
        record.set(F::pixelHeight, pixelHeight);
        rf::setOptional(record, F::captureDate, captureDate);
    }
    record.set(F::rating, rating);
    rf::setOptional(record, F::label, label);
    const std::pair<const char*, const VTFileAsset*> thumbs[] = {
        {F::thumb, &thumb}, {F::thumb256, &thumb256}, {F::thumb1024, &thumb1024}, {F::thumb2048, &thumb2048}};
    for (const auto& [key, asset] : thumbs) {
        if (*asset) rf::setAssetIfLocal(record, key, *asset);
        else if (clearsMissingThumbs) record.remove(key);
    }
    rf::setFlag(record, F::hasProxy, hasProxy);
    record.set(F::xmpContent, xmpContent);
    rf::setAssetIfLocal(record, F::xmpAsset, xmpAsset);
    rf::setOptional(record, F::xmpModifiedAt, xmpModifiedAt);
    rf::setOptional(record, F::xmpWriterDevice, xmpWriterDevice);
    record.set(F::schemaVersion, schemaVersion);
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
