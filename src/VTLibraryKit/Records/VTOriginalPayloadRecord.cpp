// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTOriginalPayloadRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <chrono>

namespace vt {

namespace PayloadF = VTSchema::OriginalPayloadField;
namespace rf = recordfields;

// Converts between the record of an uploaded original and its value, and tells when that upload is
// too old to keep. One table drives both reading and writing. Its uploadedAt row carries a
// fallback date because isExpired measures age from that member.
constexpr std::tuple payloadFields{
    rf::NameField{PayloadF::assetID, &VTOriginalPayloadRecord::assetID},
    rf::Field{PayloadF::original, &VTOriginalPayloadRecord::original},
    rf::Field{PayloadF::fileName, &VTOriginalPayloadRecord::fileName},
    rf::Field{PayloadF::byteSize, &VTOriginalPayloadRecord::byteSize},
    rf::Field{PayloadF::uploaderDeviceID, &VTOriginalPayloadRecord::uploaderDeviceID},
    rf::Field{PayloadF::uploadedAt, &VTOriginalPayloadRecord::uploadedAt, rf::serverModificationDate},
    rf::Field{PayloadF::schemaVersion, &VTOriginalPayloadRecord::schemaVersion},
};

std::optional<VTOriginalPayloadRecord> VTOriginalPayloadRecord::initFromRecord(const cloud::Record& record) {
    return rf::decode(record, VTSchema::RecordType::originalPayload, VTAssetID::parseOriginalPayloadRecordName,
                      &VTOriginalPayloadRecord::assetID, payloadFields);
}

void VTOriginalPayloadRecord::apply(cloud::Record& record) const { rf::writeFields(record, *this, payloadFields); }

// The name depends on the asset ID alone, so a later upload of the same photo in the same zone
// addresses the same record.
cloud::RecordID VTOriginalPayloadRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::originalPayloadRecordName(assetID), zone);
}

cloud::Record VTOriginalPayloadRecord::makeRecord(const cloud::ZoneID& zone) const {
    return rf::makeRecord(*this, VTSchema::RecordType::originalPayload, zone);
}

// Fractions of a second count: seven days are 604800 seconds, so an age of 604800.5 is expired. An
// upload time later than now gives a negative age, which is not expired.
bool VTOriginalPayloadRecord::isExpired(Date now) const {
    return std::chrono::duration<double>(now - uploadedAt).count() > PayloadF::maxAge;
}

}  // namespace vt
