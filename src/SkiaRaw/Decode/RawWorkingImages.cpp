// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawWorkingImages.h"

#include "Develop/Geometry/ImageGeometry.h"

#include <utility>

namespace vt {

// Keeps an edit view's images consistent as results arrive. A raster is oriented, stored as the
// original, then straightened and cropped before its display copy is made, so the geometry can be
// derived again without a new decode. The embedded preview is taken only while there is no display
// image.
bool RawWorkingImages::adoptEmbedded(const TextureRef& image, bool linear) {
    if (!image || displayImage) return false;
    embedded = image;
    embeddedLinear = linear;
    if (imageWidth == 0 && imageHeight == 0) {
        imageWidth = image->width();
        imageHeight = image->height();
    }
    return true;
}

TextureRef RawWorkingImages::adoptRaster(TextureRef image, int width, int height, bool full,
                                         const std::string& camera) {
    if (!image) return nullptr;
    if (xmpOrientation > 1) {
        image = pbApplyExifOrientation(image, xmpOrientation);
        // Orientations 5 to 8 swap the sides: 6000 by 4000 becomes 4000 by 6000.
        if (xmpOrientation >= 5) std::swap(width, height);
    }
    imageWidth = width;
    imageHeight = height;
    // An empty make and model come through as one space: keep what we had.
    if (!camera.empty() && camera != " ") cameraLine = camera;
    // Stored before straighten and crop, which later derivations start from. A full-size original
    // makes the half-size one needless.
    if (full) {
        fullOriginal = image;
        previewOriginal.reset();
    } else {
        previewOriginal = image;
    }
    image = pbStraightenImage(image, straightenDeg);
    image = pbCropImageNormalized(image, cropL, cropT, cropR, cropB);
    if (full) {
        fullRaster = image;
        haveFullRes = true;
    }
    showDisplayCopyOf(image, straightenDeg);
    embedded.reset();
    embeddedLinear = false;
    return image;
}

void RawWorkingImages::adoptRederived(TextureRef image, float angle) {
    fullRaster = std::move(image);
    showDisplayCopyOf(fullRaster, angle);
}

void RawWorkingImages::retireFullSize() {
    haveFullRes = false;
    // Moved only when there is one, so an existing half-size original is not lost.
    if (fullOriginal) previewOriginal = std::move(fullOriginal);
    fullOriginal.reset();
    fullRaster.reset();
}

void RawWorkingImages::showDisplayCopyOf(const TextureRef& image, float angle) {
    displayImage = pbDownscaleToLongEdge(image, kDisplayLongEdge);
    displayMips = DisplayMipChain(displayImage);
    displayStraightenDeg = angle;
}

// Assigning a fresh object returns every field to its default, including fields added later.
void RawWorkingImages::reset() { *this = RawWorkingImages(); }

}  // namespace vt
