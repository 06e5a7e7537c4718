// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Decoder/PictureMap.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <vector>

namespace vt {

// Raster decoding for the caches: one reduced decode at the largest requested size, every
// smaller size redrawn from the next larger result. Camera RAW files go to the RAW decode
// bridge. All operations are static and may run on several threads at once; failures give
// a null picture or an empty map, with a line on standard output.
class ImageIODecoder {
public:
    // Marks the decoder initialised, printing its line once; called at start-up and before
    // canOpen, decodeThumbnail and generateThumbnails.
    static void initialize();
    // Clears the flag, printing its line; called at termination. A later operation
    // initialises again.
    static void shutdown();
    static bool isInitialized();

    // True when the file opens as an image with at least one picture.
    static bool canOpen(const std::filesystem::path& url);
    // Image 0 upright per the file's orientation, at most maxPixelSize on its long side
    // (smaller sources stay small), in the file's colour space; null on failure.
    static platform::Picture decodeThumbnail(const std::filesystem::path& url, int maxPixelSize);
    // The picture scaled (up or down) so that its long side is the target, each side
    // truncated, converted to sRGB at the picture's own depth; null when a side would be 0.
    static platform::Picture resize(const platform::Picture& image, int targetLongSide);
    // One decode at the largest size; each smaller size drawn from the previous result.
    static PictureMap generateThumbnails(const std::filesystem::path& url, std::vector<int> sizes);
};

}  // namespace vt
