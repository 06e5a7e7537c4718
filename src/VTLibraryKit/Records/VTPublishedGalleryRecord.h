// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

// One published gallery as mirrored between the user's devices ("VTPublishedGallery").
struct VTPublishedGalleryRecord {
    // Which local photos belong to a gallery.
    struct Match {
        std::set<std::string> paths;
        std::set<std::string> assetIDs;
        std::set<std::string> namesWithoutAssetID;

        bool operator==(const Match&) const = default;
        // By path, else by asset ID when given, else (only without an asset ID) by name.
        bool matches(const std::string& path, const std::optional<std::string>& assetID,
                     const std::optional<std::string>& name) const;
        void formUnion(const Match& other);
        bool isEmpty() const;
    };

    std::string galleryID;
    std::string title;
    std::string link;
    std::int64_t photoCount = 0;
    std::vector<std::string> photoRecordNames;
    Date createdAt{};
    std::string kind;
    std::string sizeOption;
    std::optional<std::string> zoneName;
    std::optional<std::string> linkAccess;
    std::vector<std::string> sourcePaths;
    std::vector<std::string> sourceAssetIDs;  // index by index with sourceNames; "" for none
    std::vector<std::string> sourceNames;
    std::string publisherDeviceID;
    std::int64_t schemaVersion = 1;

    bool operator==(const VTPublishedGalleryRecord&) const = default;

    static std::optional<VTPublishedGalleryRecord> initFromRecord(const cloud::Record& record);
    void apply(cloud::Record& record) const;
    cloud::RecordID recordID(const cloud::ZoneID& zone) const;
    cloud::Record makeRecord(const cloud::ZoneID& zone) const;
    Match match() const;
};

}  // namespace vt
