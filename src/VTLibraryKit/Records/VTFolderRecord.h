// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// One library folder as its "VTFolder" record describes it.
struct VTFolderRecord {
    UUID id;
    std::string displayName;
    std::string displayPath;  // components joined by VTSchema::pathSeparator
    std::string macPath;
    std::string rootName;
    std::string deviceID;
    std::string deviceName;
    VTFileAsset thumbnail;
    // -1 when not counted; writing leaves the record's count alone then.
    std::int64_t photoCount = -1;
    std::int64_t totalBytes = -1;
    std::int64_t schemaVersion = 1;

    bool operator==(const VTFolderRecord&) const = default;

    static std::optional<VTFolderRecord> initFromRecord(const cloud::Record& record);
    void apply(cloud::Record& record) const;
};

}  // namespace vt
