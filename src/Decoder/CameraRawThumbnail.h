// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <filesystem>
#include <string>

namespace vt {

// Camera RAW files are not images the platform layer reads; the decoders take them to the
// RAW decode bridge instead.
bool isCameraRawExtension(const std::string& lowercaseExtension);

enum class CameraRawFailure { none, unreadable, notRaw, noPicture };

struct CameraRawThumbnail {
    platform::Picture picture;  // upright, sRGB; null on failure
    CameraRawFailure failure = CameraRawFailure::none;
};

// The embedded preview when its long side reaches maxPixelSize, else the sensor data
// developed neutrally (at half size when that suffices), else the smaller preview; reduced
// once to at most maxPixelSize and turned upright per the file's orientation.
CameraRawThumbnail cameraRawThumbnail(const std::filesystem::path& path, int maxPixelSize);
// True when the bridge can open the file.
bool cameraRawCanOpen(const std::filesystem::path& path);

}  // namespace vt
