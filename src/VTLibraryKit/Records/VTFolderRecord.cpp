// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace F = VTSchema::FolderField;
namespace rf = recordfields;

std::optional<VTFolderRecord> VTFolderRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::folder) return std::nullopt;
    auto id = VTAssetID::parseFolderRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTFolderRecord value;
    value.id = *id;
    value.displayName = rf::text(record, F::displayName);
    value.displayPath = rf::text(record, F::displayPath);
    value.macPath = rf::text(record, F::macPath);
    value.rootName = rf::text(record, F::rootName);
    value.deviceID = rf::text(record, F::deviceID);
    value.deviceName = rf::text(record, F::deviceName);
    value.thumbnail = rf::asset(record, F::thumbnail);
    value.photoCount = rf::integer(record, F::photoCount).value_or(-1);
    value.totalBytes = rf::integer(record, F::totalBytes).value_or(-1);
    value.schemaVersion = rf::integer(record, F::schemaVersion).value_or(1);
    return value;
}

void VTFolderRecord::apply(cloud::Record& record) const {
    record.set(F::displayName, displayName);
    record.set(F::displayPath, displayPath);
    record.set(F::macPath, macPath);
    record.set(F::rootName, rootName);
    record.set(F::deviceID, deviceID);
    record.set(F::deviceName, deviceName);
    rf::setAssetIfLocal(record, F::thumbnail, thumbnail);
    // Negative counts mean "not counted": they never erase counts sent earlier.
    if (photoCount >= 0) record.set(F::photoCount, photoCount);
    if (totalBytes >= 0) record.set(F::totalBytes, totalBytes);
    record.set(F::schemaVersion, schemaVersion);
}

}  // namespace vt
