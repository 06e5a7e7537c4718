// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Values/CloudError.h"

namespace vt::cloud {

namespace {

// Turns error codes into readable text: codeName() supplies the name and text() adds the number
// and any description.
const char* codeName(int code) {
    switch (code) {
    case 1: return "internal error";
    case 2: return "partial failure";
    case 3: return "network unavailable";
    case 4: return "network failure";
    case 6: return "service unavailable";
    case 7: return "request rate limited";
    case 9: return "not authenticated";
    case 10: return "permission failure";
    case 11: return "unknown item";
    case 12: return "invalid arguments";
    case 14: return "server record changed";
    case 16: return "asset file not found";
    case 20: return "operation cancelled";
    case 21: return "change token expired";
    case 22: return "batch request failed";
    case 23: return "zone busy";
    case 25: return "quota exceeded";
    case 26: return "zone not found";
    case 27: return "limit exceeded";
    case 28: return "user deleted zone";
    case 30: return "already shared";
    case 33: return "participant may need verification";
    // Codes are plain ints, so values without a case arrive here; text() still shows their number,
    // as in "cloud error (5)".
    default: return "cloud error";
    }
}

}  // namespace

// Code 3 with description "offline" gives "network unavailable (3): offline". Without a
// description the colon is left out too.
std::string CloudError::text() const {
    std::string out = std::string(codeName(code)) + " (" + std::to_string(code) + ")";
    if (!description.empty()) out += ": " + description;
    return out;
}

}  // namespace vt::cloud
