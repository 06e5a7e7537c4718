// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/PlatformRawDecode.h"

#include "Platform/RawFilter/PlatformRawFilter.h"
#include "SkiaRaw/Decode/PlatformCameraLine.h"

namespace vt {

DecodedRaster pbDecodeRawWithCoreImage(const std::string& path, double scale, bool wantCameraLine) {
    DecodedRaster out;
    if (path.empty()) return out;
    auto filter = platform::PlatformRawFilter::filterWithImageURL(path);
    if (!filter) return out;
    for (const std::string& version : platform::PlatformRawFilter::supportedDecoderVersions()) {
        if (version.find('9') != std::string::npos) {
            filter->setDecoderVersion(version);
            break;
        }
    }
    if (scale > 0 && scale < 1) filter->setScaleFactor(static_cast<float>(scale));

    const auto output = filter->outputImage();
    if (!output) return out;
    const int width = output->width(), height = output->height();
    if (width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > kRawFallbackMaxPixels) return out;

    // The filter's properties already fall back from the file's own metadata to LibRaw's.
    if (wantCameraLine)
        out.cameraLine =
            pbPlatformCameraLine(filter->properties(), filter->neutralTemperature(), filter->neutralTint());

    auto image = CPUTexture::make(width, height, PixelFormat::rgba16f);
    if (!image) return out;
    output->render(image->data(), image->rowBytes());
    out.image = std::move(image);
    out.width = width;
    out.height = height;
    return out;
}

}  // namespace vt
