// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "SkiaRaw/Render/DisplayMipChain.h"

#include <string>

namespace vt {

// The images an edit view works from for its open file: the embedded preview until a
// raster arrives, then the oriented, straightened and cropped raster (full size and a
// display-sized mipmapped copy) and the untouched full-size original. Main thread only.
class RawWorkingImages {
public:
    // Longest side of the display image.
    static constexpr float kDisplayLongEdge = 4096;
    // Longest side of the scope's proxy (also what the anchors are measured on).
    static constexpr float kScopeLongEdge = 256;

    TextureRef embedded;
    bool embeddedLinear = false;
    TextureRef displayImage;
    DisplayMipChain displayMips;  // the display image and its halvings
    TextureRef displayUncropped;
    // The full-size rasters of the current settings only: a raster decoded under settings
    // since changed (the denoise switch) is never saved or developed at full size.
    TextureRef fullRaster;
    TextureRef fullOriginal;
    bool haveFullRes = false;
    // The oriented raster the display image was made from while there is no full-size
    // original: a half-size decode (which may be all a file gives), or the full-size raster of
    // settings just left while their replacement decodes. Only the preview is derived from it.
    TextureRef previewOriginal;
    int imageWidth = 0;
    int imageHeight = 0;
    std::string cameraLine;
    int xmpOrientation = 1;

    // Straighten angle and normalised crop applied to every adopted raster.
    float straightenDeg = 0;
    float cropL = 0, cropT = 0, cropR = 1, cropB = 1;

    // The angles the display image and the uncropped preview were straightened by: until a
    // re-derivation catches up with `straightenDeg`, the preview turns them by the difference.
    // The embedded preview is never straightened.
    float displayStraightenDeg = 0;
    float uncroppedStraightenDeg = 0;
    // The original the uncropped preview was made from: a better one replaces it.
    TextureRef uncroppedSource;

    // The image the preview shows: the display image, else the embedded preview.
    const TextureRef& shown() const { return displayImage ? displayImage : embedded; }

    // The oriented, unstraightened, uncropped raster that straighten and crop re-derive the
    // preview from: the full-size original, else the preview's own.
    const TextureRef& geometrySource() const { return fullOriginal ? fullOriginal : previewOriginal; }

    // Installs the embedded preview unless a raster is already shown; true when installed.
    bool adoptEmbedded(const TextureRef& image, bool linear);

    // Installs a decoded raster: orientation, then straighten and crop; the full-size copies
    // when `full`; the display image; the embedded preview dropped. Returns the straightened,
    // cropped image for the scope (null without an image: nothing changed).
    TextureRef adoptRaster(TextureRef image, int width, int height, bool full, const std::string& camera);

    // Installs the full-size raster re-derived from `fullOriginal` at `angle`, and its display copy.
    void adoptRederived(TextureRef image, float angle);
    // Installs a display image re-derived from `previewOriginal` at `angle`.
    void adoptRederivedPreview(const TextureRef& image, float angle) { showDisplayCopyOf(image, angle); }

    // The settings the full-size rasters were decoded under have changed: they stay on screen
    // until the new decode replaces them, but are no longer full-size rasters.
    void retireFullSize();

    // Everything back to nothing for another file (orientation, straighten and crop too).
    void reset();

private:
    void showDisplayCopyOf(const TextureRef& image, float angle);
};

}  // namespace vt
