// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>

namespace vt {

// The large proxy image of one photo ("VTAssetProxy", kept in the proxy zone).
struct VTAssetProxyRecord {
    UUID assetID;
    VTFileAsset proxy;
    std::int64_t longEdge = 0;
    bool isHDR = false;
    std::int64_t schemaVersion = 1;

    bool operator==(const VTAssetProxyRecord&) const = default;

    // The ID comes from the record name; the "assetID" field is not consulted.
    static std::optional<VTAssetProxyRecord> initFromRecord(const cloud::Record& record);
    void apply(cloud::Record& record) const;
};

}  // namespace vt
