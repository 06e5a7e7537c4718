// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace FolderF = VTSchema::FolderField;
namespace rf = recordfields;

std::optional<VTFolderRecord> VTFolderRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::folder) return std::nullopt;
    auto id = VTAssetID::parseFolderRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTFolderRecord value;
    value.id = *id;
    value.displayName = rf::text(record, FolderF::displayName);
    value.displayPath = rf::text(record, FolderF::displayPath);
    value.macPath = rf::text(record, FolderF::macPath);
    value.rootName = rf::text(record, FolderF::rootName);
    value.deviceID = rf::text(record, FolderF::deviceID);
    value.deviceName = rf::text(record, FolderF::deviceName);
    value.thumbnail = rf::asset(record, FolderF::thumbnail);
    value.photoCount = rf::integer(record, FolderF::photoCount).value_or(-1);
    value.totalBytes = rf::integer(record, FolderF::totalBytes).value_or(-1);
    value.schemaVersion = rf::integer(record, FolderF::schemaVersion).value_or(1);
    return value;
}

void VTFolderRecord::apply(cloud::Record& record) const {
    record.set(FolderF::displayName, displayName);
    record.set(FolderF::displayPath, displayPath);
    record.set(FolderF::macPath, macPath);
    record.set(FolderF::rootName, rootName);
    record.set(FolderF::deviceID, deviceID);
    record.set(FolderF::deviceName, deviceName);
    rf::setAssetIfLocal(record, FolderF::thumbnail, thumbnail);
    // Negative counts mean "not counted": they never erase counts sent earlier.
    if (photoCount >= 0) record.set(FolderF::photoCount, photoCount);
    if (totalBytes >= 0) record.set(FolderF::totalBytes, totalBytes);
    record.set(FolderF::schemaVersion, schemaVersion);
}

}  // namespace vt
