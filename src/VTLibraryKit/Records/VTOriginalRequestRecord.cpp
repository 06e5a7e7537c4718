// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace F = VTSchema::OriginalRequestField;
namespace rf = recordfields;

const char* storedText(VTOriginalRequestState state) {
    switch (state) {
    case VTOriginalRequestState::pending: return "pending";
    case VTOriginalRequestState::approved: return "approved";
    case VTOriginalRequestState::fulfilled: return "fulfilled";
    case VTOriginalRequestState::denied: return "denied";
    }
    return "pending";
}

std::optional<VTOriginalRequestState> originalRequestStateFromText(std::string_view text) {
    for (VTOriginalRequestState state : allOriginalRequestStates)
        if (text == storedText(state)) return state;
    return std::nullopt;
}

std::optional<VTOriginalRequestRecord> VTOriginalRequestRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::originalRequest) return std::nullopt;
    auto ids = VTAssetID::parseOriginalRequestRecordName(record.recordID().recordName);
    if (!ids) return std::nullopt;
    VTOriginalRequestRecord value;
    value.assetID = ids->first;
    value.requesterDeviceID = ids->second;
    value.requesterName = rf::optionalText(record, F::requesterName);
    value.fileName = rf::text(record, F::fileName);
    value.requestedAt = rf::date(record, F::requestedAt).value_or(record.modificationDate().value_or(Date{}));
    if (auto text = rf::optionalText(record, F::state))
        value.state = originalRequestStateFromText(*text).value_or(VTOriginalRequestState::pending);
    value.decidedAt = rf::date(record, F::decidedAt);
    value.schemaVersion = rf::integer(record, F::schemaVersion).value_or(1);
    return value;
}

void VTOriginalRequestRecord::apply(cloud::Record& record) const {
    record.set(F::assetID, assetID.string());
    record.set(F::requesterDeviceID, requesterDeviceID.string());
    rf::setOptional(record, F::requesterName, requesterName);
    record.set(F::fileName, fileName);
    record.set(F::requestedAt, requestedAt);
    record.set(F::state, std::string(storedText(state)));
    rf::setOptional(record, F::decidedAt, decidedAt);
    record.set(F::schemaVersion, schemaVersion);
}

cloud::RecordID VTOriginalRequestRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::originalRequestRecordName(assetID, requesterDeviceID), zone);
}

cloud::Record VTOriginalRequestRecord::makeRecord(const cloud::ZoneID& zone) const {
    cloud::Record record(VTSchema::RecordType::originalRequest, recordID(zone));
    apply(record);
    return record;
}

}  // namespace vt
