// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/CameraRawThumbnail.h"

#include "Platform/Image/ImageBytes.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Orientation.h"
#include "Platform/Image/Resampler.h"
#include "Platform/Types/UniformType.h"
#include "RawBridge/RawBridge.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>

namespace vt {

namespace {

// Produces an upright thumbnail from a camera RAW file, trying the cheapest source first: the
// embedded preview, then a half-size decode, then a full decode, and at last a preview that was
// too small. The preview is decoded unturned and rotated once at the end, while developed sensor
// data arrives upright and only needs its tone curve and a reduction. Buffers from the bridge are
// held by unique_ptr with these deleters, so each early return hands them back to the bridge.
struct PreviewRelease {
    void operator()(std::uint8_t* p) const { rawbridge_free_buffer(p); }
};
struct ImageRelease {
    void operator()(RawBridgeImage* p) const { rawbridge_free_image(p); }
};

// The file's own orientation, from its TIFF structure (most RAW formats are TIFF-based).
int fileOrientation(const std::filesystem::path& path) {
    auto bytes = platform::ImageBytes::mapFile(path);
    if (!bytes) return 0;
    return platform::tiffOrientationTag((*bytes)->data(), (*bytes)->size());
}

// Only shrinks: a picture already within the limit, or a limit of zero or less, passes through
// unchanged. A failed resize gives a null picture, which the caller treats as a failed
// development.
platform::Picture reduce(platform::Picture picture, int maxPixelSize) {
    if (maxPixelSize > 0 && picture.longSide() > maxPixelSize) {
        const platform::PixelSize size = platform::fittedSize(picture.width(), picture.height(), maxPixelSize);
        auto reduced = platform::resizePicture(picture, size.width, size.height);
        if (!reduced) return {};
        return std::move(*reduced);
    }
    return picture;
}

// Linear light (already upright) to 8-bit sRGB.
platform::Picture fromLinear(const RawBridgeImage& image) {
    // Built once, on first use, so that the power function is not evaluated for each sample of a
    // large picture.
    static const std::array<std::uint8_t, 4096> curve = [] {
        std::array<std::uint8_t, 4096> table{};
        for (int i = 0; i < 4096; ++i) {
            const double v = i / 4095.0;
            const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            table[i] = std::uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
        }
        return table;
    }();
    auto buffer = platform::PictureBuffer::allocate(image.width, image.height, platform::PixelFormat::rgb8());
    if (!buffer) return {};
    const std::size_t count = std::size_t(image.width) * image.height * 3;
    std::uint8_t* out = buffer->data();
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::clamp(image.pixels[i], 0.0f, 1.0f);
        // The added 0.5 rounds to the nearest table entry: 0.5 becomes index 2048, which holds
        // 188. The clamp above keeps the index within 0 to 4095.
        out[i] = curve[std::size_t(v * 4095.0f + 0.5f)];
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

}  // namespace

bool isCameraRawExtension(const std::string& ext) {
    return platform::isCameraRawFilenameExtension(ext);
}

bool cameraRawCanOpen(const std::filesystem::path& path) {
    return rawbridge_probe(path.c_str()) != 0;
}

CameraRawThumbnail cameraRawThumbnail(const std::filesystem::path& path, int maxPixelSize) {
    CameraRawThumbnail result;
    // Mapping the file first separates one that cannot be read from one that is readable but not
    // RAW; the mapping itself is not kept.
    if (!platform::ImageBytes::mapFile(path)) {
        result.failure = CameraRawFailure::unreadable;
        return result;
    }
    if (!cameraRawCanOpen(path)) {
        result.failure = CameraRawFailure::notRaw;
        return result;
    }

    // The embedded preview, decoded but not yet turned.
    platform::Picture preview;
    // Zero means no orientation is known, as with the value from fileOrientation.
    int previewOrientation = 0;
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, PreviewRelease> bytes(rawbridge_extract_preview(path.c_str(), &length));
    if (bytes && length > 0) {
        auto source = platform::ImageSource::fromBytes(std::string(reinterpret_cast<const char*>(bytes.get()), length));
        if (source) {
            platform::ThumbnailOptions options;
            options.maxPixelSize = maxPixelSize;
            // The turn is left to applyOrientation below, because the file's own tag takes
            // precedence over the preview's; turning here as well would rotate the picture twice.
            options.applyOrientation = false;
            auto picture = source->thumbnail(options);
            if (picture) {
                preview = std::move(*picture);
                if (source->properties().hasOrientation) previewOrientation = source->properties().orientation;
            }
        }
    }
    const int rawOrientation = fileOrientation(path);
    // The RAW file's tag wins, then the preview's, then 1 for upright: tags 0 and 6 give 6, tags 8
    // and 6 give 8.
    const int orientation = rawOrientation != 0 ? rawOrientation : (previewOrientation != 0 ? previewOrientation : 1);

    // With no size limit any decoded preview is accepted, and the sensor data is not developed.
    if (!preview.isNull() && (maxPixelSize <= 0 || preview.longSide() >= maxPixelSize)) {
        auto upright = platform::applyOrientation(preview, orientation);
        if (upright) result.picture = std::move(*upright);
        return result;
    }

    // Develop the sensor data; it comes out upright.
    std::unique_ptr<RawBridgeImage, ImageRelease> half(rawbridge_decode(path.c_str(), 1));
    std::unique_ptr<RawBridgeImage, ImageRelease> developed;
    // If the half-size decode is 3000 by 2000, a request for 2048 uses it, while 4096 needs the
    // full decode.
    if (half && half->pixels && maxPixelSize > 0 && std::max(half->width, half->height) >= maxPixelSize) {
        developed = std::move(half);
    } else {
        developed.reset(rawbridge_decode(path.c_str(), 0));
        // A smaller developed picture is still better than none, so the half-size result is kept
        // when the full decode fails.
        if (!developed || !developed->pixels) developed = std::move(half);
    }
    if (developed && developed->pixels && developed->width > 0 && developed->height > 0) {
        result.picture = reduce(fromLinear(*developed), maxPixelSize);
        if (!result.picture.isNull()) return result;
    }
    if (!preview.isNull()) {
        // The sensor data could not be developed (a format LibRaw cannot unpack, such as
        // Foveon here): say so, the picture is only the camera's preview.
        VT_BLOG("📷 RAW " + path.filename().string() +
                ": LibRaw cannot develop the sensor data — the embedded preview is shown");
        auto upright = platform::applyOrientation(preview, orientation);
        if (upright) result.picture = std::move(*upright);
        return result;
    }
    result.failure = CameraRawFailure::noPicture;
    return result;
}

}  // namespace vt
