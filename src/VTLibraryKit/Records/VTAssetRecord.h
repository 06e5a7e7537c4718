// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// One photo of the synced library as its "VTAsset" record describes it.
struct VTAssetRecord {
    UUID id;
    UUID folderID;
    std::string fileName;
    std::string relativePath;
    std::string macRootPath;
    std::string deviceID;
    std::int64_t byteSize = 0;
    Date fileModifiedAt{};
    std::string contentFingerprint;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<Date> captureDate;
    std::int64_t rating = 0;
    std::optional<std::string> label;
    VTFileAsset thumb;  // 512 px
    VTFileAsset thumb256;
    VTFileAsset thumb1024;
    VTFileAsset thumb2048;
    // Writing clears the thumbnail fields this value has no asset for.
    bool clearsMissingThumbs = false;
    // Writing leaves pixel size and capture date as the record holds them.
    bool pixelSizeIsUnknown = false;
    bool hasProxy = false;
    std::string xmpContent;
    VTFileAsset xmpAsset;
    std::optional<Date> xmpModifiedAt;
    std::optional<std::string> xmpWriterDevice;
    std::int64_t schemaVersion = 1;

    bool operator==(const VTAssetRecord&) const = default;

    // Nothing unless the record is a "VTAsset" named "asset-<UUID>" whose "folderRef"
    // points at "folder-<UUID>".
    static std::optional<VTAssetRecord> initFromRecord(const cloud::Record& record);
    // Every field a record may carry but the thumbnail assets: what a fetch asks for when only
    // the photo's identity and sidecar document matter.
    static const std::vector<std::string>& keysWithoutThumbnails();
    // Writes the fields into a record the caller named; leaves type and name alone.
    void apply(cloud::Record& record) const;

    // (long edge, asset) of each thumbnail held, smallest first.
    std::vector<std::pair<int, VTFileAsset>> thumbnailAssetsByEdge() const;
    std::optional<std::pair<int, VTFileAsset>> largestThumbnailAsset() const;
};

}  // namespace vt
