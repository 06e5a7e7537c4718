// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Tiles are squares of this many pixels of their level's pixel grid, numbered from the
// level's top-left corner; the last column and row are cut short at the level's edge.
inline constexpr int kTileSize = 256;

// One resolution level of a document's pyramid; level 0 is full size and each further level
// is expected to be half the one before it.
struct PyramidLevel {
    int index = 0;
    int width = 0;   // the level's scaled image is made this wide
    int height = 0;  // bounds the level's tile grid
    bool isSynthetic = false;
};

struct ImageDPI {
    double x = 0;
    double y = 0;
};

// Descriptive record carried along with a document; nothing in the tiled viewer reads it.
struct ImageMetadata {
    int width = 0;
    int height = 0;
    std::int64_t fileSize = 0;
    std::optional<std::string> colorSpace;
    std::optional<ImageDPI> dpi;
    int orientation = 1;  // EXIF orientation 1 to 8
    std::optional<Date> dateCreated;
    std::optional<Date> dateModified;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<int> iso;
    std::optional<double> aperture;
    std::optional<std::string> shutterSpeed;
    std::optional<double> focalLength;
    std::optional<ValueMap> exif;
    std::optional<ValueMap> tiff;
    std::optional<ValueMap> gps;
    std::optional<XMPMetadata> xmpMetadata;
};

// One image shown by the tiled viewer. Identity is `id` alone: two documents with the same
// id are the same document whatever their file, metadata or levels.
struct ImageDocument {
    UUID id;
    std::filesystem::path url;  // its first image is decoded for every level
    std::optional<ImageMetadata> metadata;
    std::vector<PyramidLevel> pyramidLevels;  // level 0 first

    bool operator==(const ImageDocument& other) const { return id == other.id; }

    // The first level whose `index` is `number`, or null.
    const PyramidLevel* level(int number) const {
        for (const auto& level : pyramidLevels)
            if (level.index == number) return &level;
        return nullptr;
    }
    // The first element, taken as full size wherever the image's size is needed; null when
    // there are no levels.
    const PyramidLevel* fullSizeLevel() const { return pyramidLevels.empty() ? nullptr : &pyramidLevels.front(); }
};

// The tiled viewer's view transform.
struct ImageTransform {
    float scale = 1;  // screen points per pixel of level 0
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    } translation;        // offset of the image in view points
    float rotation = 0;   // radians about the centre of level 0

    bool operator==(const ImageTransform&) const = default;
};

}  // namespace vt

template <>
struct std::hash<vt::ImageDocument> {
    std::size_t operator()(const vt::ImageDocument& document) const noexcept { return std::hash<vt::UUID>()(document.id); }
};
