// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace RequestF = VTSchema::OriginalRequestField;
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
    value.requesterName = rf::optionalText(record, RequestF::requesterName);
    value.fileName = rf::text(record, RequestF::fileName);
    value.requestedAt = rf::date(record, RequestF::requestedAt).value_or(record.modificationDate().value_or(Date{}));
    if (auto text = rf::optionalText(record, RequestF::state))
        value.state = originalRequestStateFromText(*text).value_or(VTOriginalRequestState::pending);
    value.decidedAt = rf::date(record, RequestF::decidedAt);
    value.schemaVersion = rf::integer(record, RequestF::schemaVersion).value_or(1);
    return value;
}

void VTOriginalRequestRecord::apply(cloud::Record& record) const {
    record.set(RequestF::assetID, assetID.string());
    record.set(RequestF::requesterDeviceID, requesterDeviceID.string());
    rf::setOptional(record, RequestF::requesterName, requesterName);
    record.set(RequestF::fileName, fileName);
    record.set(RequestF::requestedAt, requestedAt);
    record.set(RequestF::state, std::string(storedText(state)));
    rf::setOptional(record, RequestF::decidedAt, decidedAt);
    record.set(RequestF::schemaVersion, schemaVersion);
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
