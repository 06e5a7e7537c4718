// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/PendingOriginalRequest.h"

#include "VTLibraryKit/VTAssetID.h"

namespace vt {

// Derives a request's key from its asset and requesting device, so both must be set before id() is
// used, and a displayable name from the optional requester name.
std::string PendingOriginalRequest::id() const {
    return VTAssetID::originalRequestRecordName(assetID, requesterDeviceID);
}

std::string PendingOriginalRequest::requesterDisplayName() const {
    if (!requesterName) return "a participant";
    const char* space = " \t\n\r\v\f";
    const auto first = requesterName->find_first_not_of(space);
    if (first == std::string::npos) return "a participant";
    const auto last = requesterName->find_last_not_of(space);
    // For "  Studio ", first is 2 and last is 7, so six characters remain.
    return requesterName->substr(first, last - first + 1);
}

}  // namespace vt
