// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTOriginalRequestRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace RequestF = VTSchema::OriginalRequestField;
namespace rf = recordfields;

// The state is stored as its text, beside the table.
constexpr std::tuple requestFields{
    rf::NameField{RequestF::assetID, &VTOriginalRequestRecord::assetID},
    rf::NameField{RequestF::requesterDeviceID, &VTOriginalRequestRecord::requesterDeviceID},
    rf::Field{RequestF::requesterName, &VTOriginalRequestRecord::requesterName},
    rf::Field{RequestF::fileName, &VTOriginalRequestRecord::fileName},
    rf::Field{RequestF::requestedAt, &VTOriginalRequestRecord::requestedAt, rf::serverModificationDate},
    rf::Field{RequestF::decidedAt, &VTOriginalRequestRecord::decidedAt},
    rf::Field{RequestF::schemaVersion, &VTOriginalRequestRecord::schemaVersion},
};

// These texts are what records hold. Changing one would make records already stored with the old
// text read as pending.
const char* storedText(VTOriginalRequestState state) {
    switch (state) {
    case VTOriginalRequestState::pending: return "pending";
    case VTOriginalRequestState::approved: return "approved";
    case VTOriginalRequestState::fulfilled: return "fulfilled";
    case VTOriginalRequestState::denied: return "denied";
    }
    // Reached only by a value outside the enumerators; the switch has no default case.
    return "pending";
}

// Compares against storedText, so both directions share one spelling. A new state must also join
// allOriginalRequestStates, or its text is not recognised here and reads back as pending.
std::optional<VTOriginalRequestState> originalRequestStateFromText(std::string_view text) {
    for (VTOriginalRequestState state : allOriginalRequestStates)
        if (text == storedText(state)) return state;
    return std::nullopt;
}

// The record name holds two IDs, the photo's and the requesting device's, so both are assigned by
// hand before the table fills in the rest.
std::optional<VTOriginalRequestRecord> VTOriginalRequestRecord::initFromRecord(const cloud::Record& record) {
    auto ids = rf::nameIdentity(record, VTSchema::RecordType::originalRequest,
                                VTAssetID::parseOriginalRequestRecordName);
    if (!ids) return std::nullopt;
    VTOriginalRequestRecord value;
    value.assetID = ids->first;
    value.requesterDeviceID = ids->second;
    rf::readFields(record, value, requestFields);
    // A record without a state keeps the default, pending, and an unknown text becomes pending
    // too. "Approved" with a capital is such a text.
    std::optional<std::string> state;
    if (rf::read(record, RequestF::state, state))
        value.state = originalRequestStateFromText(*state).value_or(VTOriginalRequestState::pending);
    return value;
}

void VTOriginalRequestRecord::apply(cloud::Record& record) const {
    rf::writeFields(record, *this, requestFields);
    // Replaces whatever text the record held, so a state that was read as pending for want of a
    // match is stored as "pending" from then on.
    rf::write(record, RequestF::state, std::string(storedText(state)));
}

// Both IDs go into the name: two devices asking for one photo have separate records, while a
// repeated request from one device addresses the same record.
cloud::RecordID VTOriginalRequestRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::originalRequestRecordName(assetID, requesterDeviceID), zone);
}

cloud::Record VTOriginalRequestRecord::makeRecord(const cloud::ZoneID& zone) const {
    return rf::makeRecord(*this, VTSchema::RecordType::originalRequest, zone);
}

}  // namespace vt
