// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// One uploaded full-resolution original ("VTOriginalPayload", kept in the proxy zone).
struct VTOriginalPayloadRecord {
    UUID assetID;
    VTFileAsset original;
    std::string fileName;
    std::int64_t byteSize = 0;
    std::optional<UUID> uploaderDeviceID;
    Date uploadedAt{};
    std::int64_t schemaVersion = 1;

    bool operator==(const VTOriginalPayloadRecord&) const = default;

    // A record without "uploadedAt" reads as uploaded when the server last changed it
    // (1970 when that is unknown), never as "now": otherwise a stale original would look
    // fresh on every read and outlive the seven-day sweep.
    static std::optional<VTOriginalPayloadRecord> initFromRecord(const cloud::Record& record);
    // "original" is written only when the value names a local file, never cleared.
    void apply(cloud::Record& record) const;
    cloud::RecordID recordID(const cloud::ZoneID& zone) const;
    cloud::Record makeRecord(const cloud::ZoneID& zone) const;
    // More than seven days after the upload; exactly seven days is not expired.
    bool isExpired(Date now) const;
};

}  // namespace vt
