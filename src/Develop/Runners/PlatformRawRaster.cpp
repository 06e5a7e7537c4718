// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/PlatformRawRaster.h"

#include "Develop/Geometry/ImageGeometry.h"

namespace vt {

// Opens a RAW file through the platform engine and renders its output into a half-float raster.
// The first function puts the settings on the filter and the second renders it, so any further
// setting has to be made between the two calls. Both report failure as null.
std::unique_ptr<platform::PlatformRawFilter> pbPlatformRawFilter(const std::string& path, double scale, bool denoise) {
    if (path.empty()) return nullptr;
    auto filter = platform::PlatformRawFilter::filterWithImageURL(path);
    if (!filter) return nullptr;
    for (const std::string& version : platform::PlatformRawFilter::supportedDecoderVersions()) {
        if (version.find('9') != std::string::npos) {
            filter->setDecoderVersion(version);
            break;
        }
    }
    if (scale > 0 && scale < 1) filter->setScaleFactor(static_cast<float>(scale));
    if (denoise) filter->setLuminanceNoiseReductionAmount(kDenoiseNoiseReduction);
    return filter;
}

TextureRef pbPlatformRawRaster(platform::PlatformRawFilter& filter, std::int64_t maxPixels) {
    const auto output = filter.outputImage();
    if (!output) return nullptr;
    const int width = output->width(), height = output->height();
    // Widened to 64 bits before multiplying, as two int sides can overflow: 65536 × 65536 is 2^32.
    // Checked before the allocation, so an oversized image costs no raster.
    if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > maxPixels) return nullptr;
    auto image = CPUTexture::make(width, height, PixelFormat::rgba16f);
    if (!image) return nullptr;
    output->render(image->data(), image->rowBytes());
    const int orientation = filter.orientation();
    if (orientation < 2) return image;
    return pbApplyExifOrientation(image, orientation);
}

}  // namespace vt
