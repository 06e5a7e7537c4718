// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriteError.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vt {

// A photo's two orientations: the one stored in the image file (EXIF) and the optional
// override in its sidecar (tiff:Orientation). Turns photos by quarter turns, keeping the
// override only while it differs from the file's own orientation. Rotations of all photos run
// one at a time under a process-wide lock; the reads and the reset take no lock.
class XMPOrientationService {
public:
    using URL = std::filesystem::path;

    // "imageURL", "orientation" (EXIF code), "quarterTurns"
    static constexpr std::string_view orientationChangedNotification = "XMPOrientationChanged";

    static XMPOrientationService& shared();

    XMPOrientationService();
    XMPOrientationService(const XMPOrientationService&) = delete;
    XMPOrientationService& operator=(const XMPOrientationService&) = delete;

    // Read from the file on every call; the identity when unreadable or absent.
    XMPOrientation exifOrientation(const URL& image);
    // The sidecar's orientation; XMP embedded in the image file does not count.
    std::optional<XMPOrientation> xmpOrientation(const URL& image);
    // The sidecar's, else the fallback, else the file's.
    XMPOrientation effectiveOrientation(const URL& image, std::optional<XMPOrientation> fallback = std::nullopt);
    // What a renderer that already applied the file's orientation still has to apply; the
    // identity without reading the file when the sidecar has no orientation.
    XMPOrientation relativeOrientation(const URL& image);
    XMPOrientation relativeOrientationFromBase(const URL& image, const XMPOrientation& base);
    bool hasOrientationOverride(const URL& image);

    // Turns the displayed photo by n clockwise quarter turns (negative: counter-clockwise) and
    // returns the new orientation; a whole number of full turns changes nothing.
    Result<XMPOrientation, XMPWriterError> rotate(const URL& image, std::int64_t quarterTurns);
    // Removes the sidecar's orientation, when it has one.
    Result<void, XMPWriterError> resetOrientation(const URL& image);
    // The file's own orientation changed from previousFile (its pixels were turned and the
    // orientation folded in): the sidecar's orientation is rewritten so that it keeps only the
    // change it made on top of the file, or is removed when that change is none. Without it the
    // override would turn the already turned pixels a second time.
    Result<void, XMPWriterError> keepOverrideAcrossFileChange(const URL& image, const XMPOrientation& previousFile);

    XMPSidecarManager& sidecarManager() { return sidecarManager_; }

private:
    XMPSidecarManager sidecarManager_;
};

}  // namespace vt
