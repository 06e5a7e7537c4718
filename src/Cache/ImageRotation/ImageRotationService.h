// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace vt {

// Turns an image file's own pixels a quarter turn and writes them back over the file (the
// browser's rotate command only records the turn in the sidecar). JPEG files are turned
// without decoding, coefficient for coefficient; PNG and TIFF are decoded, turned and encoded
// again at their own bit depth. Metadata travels along, with the orientation folded into the
// pixels (orientation 1) and the pixel dimensions updated. The result is written in full to a
// staging file beside the image and renamed over it, so the file is never seen half written
// and stays untouched on any failure. Observers hear "ImageRotationRequested" before the
// work (and again with the opposite turn when it fails) and "ImageRotationChanged" after.
// Blocks its caller; rotations of one file run one after the other.
class ImageRotationService {
public:
    using URL = std::filesystem::path;

    enum class Direction { clockwise, counterClockwise };
    enum class RotationError { cannotReadImage, cannotCreateImage, cannotWriteImage, unsupportedFormat,
                               cannotReplaceOriginal };

    // The neighbours a rotation tells; the default ones are the directory watcher's and the
    // thumbnail cache's shared instances.
    struct Services {
        // The file is rewritten in between: its watch is muted, not dropped.
        std::function<void(const URL&)> suspendWatch;
        std::function<void(const URL&)> resumeWatch;
        // Drops the image's cached levels (no develop change, not from the watcher).
        std::function<void(const URL&)> invalidateCache;
        static Services standard();
    };

    ImageRotationService();
    explicit ImageRotationService(Services services);

    Result<void, RotationError> rotate(const URL& image, Direction direction) const;

    // The picture turned clockwise by the signed quarter turns (-1 is three); the picture
    // itself for whole turns; none when no new picture can be made.
    static std::optional<platform::Picture> rotatedImage(const platform::Picture& picture, std::int64_t quarterTurns);
    // ".__temp_rotation__<name>" beside the image, cleared of leftovers; none when the folder
    // cannot be written.
    static std::optional<URL> stagingURL(const URL& image);
    // "ImageRotationRequested" {"imageURL", "quarterTurns"}, queued on the main queue.
    static void requestRotation(const URL& image, std::int64_t quarterTurns);

    static constexpr const char* stagingPrefix = ".__temp_rotation__";

private:
    Services services_;
};

}  // namespace vt
