// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTHistoryVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A photo's edit history as one "VTAssetHistory" record: the newest versions first,
// within the count and size limits of VTSchema::AssetHistoryField.
struct VTAssetHistoryRecord {
    UUID assetID;
    std::vector<VTHistoryVersion> versions;
    std::int64_t schemaVersion = 1;

    VTAssetHistoryRecord() = default;
    // Keeps the versions after normalizedVersions.
    VTAssetHistoryRecord(UUID assetID, std::vector<VTHistoryVersion> versions, std::int64_t schemaVersion);

    bool operator==(const VTAssetHistoryRecord&) const = default;

    // The versions are taken as stored, not normalised again.
    static std::optional<VTAssetHistoryRecord> initFromRecord(const cloud::Record& record);
    // Merges this history with the versions already on the record and writes the result.
    void apply(cloud::Record& record) const;
    cloud::RecordID recordID(const cloud::ZoneID& zone) const;
    cloud::Record makeRecord(const cloud::ZoneID& zone) const;

    // Of two versions with one dedupe key the first list's survives.
    static std::vector<VTHistoryVersion> mergedVersions(const std::vector<VTHistoryVersion>& first,
                                                        const std::vector<VTHistoryVersion>& second);
    // True when a local version is not among the remote ones.
    static bool hasVersionsMissing(const std::vector<VTHistoryVersion>& local,
                                   const std::vector<VTHistoryVersion>& remote);
    static std::vector<VTHistoryVersion> normalizedVersions(std::vector<VTHistoryVersion> versions);
    // Compact JSON with sorted keys and millisecond UTC dates; "[]" when it cannot be written.
    static std::string versionsJSON(const std::vector<VTHistoryVersion>& versions);
    // The empty list for anything that is not a whole, readable list.
    static std::vector<VTHistoryVersion> decodeVersions(std::string_view text);
};

}  // namespace vt
