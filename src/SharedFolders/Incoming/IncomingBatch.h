// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/ZoneID.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// One photo record of a delivery, with its sidecar text and staged thumbnail.
struct IncomingAsset {
    VTAssetRecord record;
    cloud::ZoneID zoneID;
    std::optional<std::string> changeTag;
    // The sidecar: inline text, else the text of the sidecar file asset.
    std::optional<std::string> xml;
    // The staged copy of the largest thumbnail the record carries.
    std::optional<std::filesystem::path> thumb;
};

// What applying one photo did.
enum class IncomingAssetOutcome {
    written,  // a first preview was written
    waiting,  // no preview yet, and none written now
    skipped,  // folder unknown or of another zone, or the photo already had a preview
};

// One delivery of fetched records, collected on the fetching thread and applied on the
// participant queue.
struct IncomingBatch {
    struct Folder {
        VTFolderRecord record;
        cloud::ZoneID zoneID;
        // The record's macPath for a device folder; absent for a shared-folder zone.
        std::optional<std::string> devicePath;
    };
    struct History {
        VTAssetHistoryRecord record;
        cloud::ZoneID zoneID;
    };
    struct Proxy {
        UUID assetID;
        std::filesystem::path staged;
        cloud::ZoneID zoneID;
    };

    std::vector<Folder> folders;
    std::vector<IncomingAsset> assets;
    std::vector<Proxy> proxies;
    std::vector<History> histories;
    // Shared-folder zones of every record of the delivery, readable or not.
    std::set<std::string> zoneNames;

    bool hasContents() const { return !folders.empty() || !assets.empty() || !proxies.empty(); }
};

}  // namespace vt
