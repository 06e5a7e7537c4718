// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Where a request for a photo's original stands; stored as its text.
enum class VTOriginalRequestState { pending, approved, fulfilled, denied };

inline constexpr std::array<VTOriginalRequestState, 4> allOriginalRequestStates = {
    VTOriginalRequestState::pending, VTOriginalRequestState::approved, VTOriginalRequestState::fulfilled,
    VTOriginalRequestState::denied};

const char* storedText(VTOriginalRequestState state);
// Exact, case-sensitive; nothing for any other text.
std::optional<VTOriginalRequestState> originalRequestStateFromText(std::string_view text);

// One device's request for a photo's full-resolution original ("VTOriginalRequest").
struct VTOriginalRequestRecord {
    UUID assetID;
    UUID requesterDeviceID;
    std::optional<std::string> requesterName;
    std::string fileName;
    Date requestedAt{};
    VTOriginalRequestState state = VTOriginalRequestState::pending;
    std::optional<Date> decidedAt;
    std::int64_t schemaVersion = 1;

    bool operator==(const VTOriginalRequestRecord&) const = default;

    // A record without "requestedAt" reads as requested when the server last changed it
    // (1970 when that is unknown), never as "now", so its age stays the same on every read.
    static std::optional<VTOriginalRequestRecord> initFromRecord(const cloud::Record& record);
    void apply(cloud::Record& record) const;
    cloud::RecordID recordID(const cloud::ZoneID& zone) const;
    cloud::Record makeRecord(const cloud::ZoneID& zone) const;
};

}  // namespace vt
