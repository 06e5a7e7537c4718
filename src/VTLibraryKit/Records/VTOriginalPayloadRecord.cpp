// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <chrono>

namespace vt {

namespace PayloadF = VTSchema::OriginalPayloadField;
namespace rf = recordfields;

std::optional<VTOriginalPayloadRecord> VTOriginalPayloadRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::originalPayload) return std::nullopt;
    auto id = VTAssetID::parseOriginalPayloadRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTOriginalPayloadRecord value;
    value.assetID = *id;
    value.original = rf::asset(record, PayloadF::original);
    value.fileName = rf::text(record, PayloadF::fileName);
    value.byteSize = rf::integer(record, PayloadF::byteSize).value_or(0);
    value.uploaderDeviceID = rf::uuid(record, PayloadF::uploaderDeviceID);
    value.uploadedAt = rf::date(record, PayloadF::uploadedAt).value_or(record.modificationDate().value_or(Date{}));
    value.schemaVersion = rf::integer(record, PayloadF::schemaVersion).value_or(1);
    return value;
}

void VTOriginalPayloadRecord::apply(cloud::Record& record) const {
    record.set(PayloadF::assetID, assetID.string());
    rf::setAssetIfLocal(record, PayloadF::original, original);
    record.set(PayloadF::fileName, fileName);
    record.set(PayloadF::byteSize, byteSize);
    rf::setOptional(record, PayloadF::uploaderDeviceID,
                    uploaderDeviceID ? std::optional<std::string>(uploaderDeviceID->string()) : std::nullopt);
    record.set(PayloadF::uploadedAt, uploadedAt);
    record.set(PayloadF::schemaVersion, schemaVersion);
}

cloud::RecordID VTOriginalPayloadRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::originalPayloadRecordName(assetID), zone);
}

cloud::Record VTOriginalPayloadRecord::makeRecord(const cloud::ZoneID& zone) const {
    cloud::Record record(VTSchema::RecordType::originalPayload, recordID(zone));
    apply(record);
    return record;
}

bool VTOriginalPayloadRecord::isExpired(Date now) const {
    return std::chrono::duration<double>(now - uploadedAt).count() > PayloadF::maxAge;
}

}  // namespace vt
