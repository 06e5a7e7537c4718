// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/EncodeImageToFit.h"

#include "Feedback/ZUVEFeedbackAttachment.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Resampler.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

constexpr double kJpegQuality = 0.8;
// Largest first, since encodeImageToFit takes the first step that fits.
constexpr double kScaleSteps[] = {1, 0.75, 0.5, 0.35, 0.25, 0.15};

}  // namespace

std::optional<platform::Picture> rasterizeImage(const AttachmentImage& image, double scale) {
    // Written as a negation so that a NaN scale is refused too.
    if (image.isEmpty() || !(scale > 0)) return std::nullopt;
    const double width = std::round(image.pointWidth * scale);
    const double height = std::round(image.pointHeight * scale);
    // Checked in floating point before the casts to int, so huge, infinite or NaN sizes never
    // reach them.
    if (!(width * height <= double(attachmentMaxPixels))) return std::nullopt;
    // A side of 3 points at 0.15 is 0.45, which rounds to 0 and is raised to 1.
    const int w = std::max(1, int(width));
    const int h = std::max(1, int(height));
    const platform::Picture& source = image.pixels;
    const platform::PixelFormat eightBit{source.channels(), 8};
    // When the pixel size already matches, nothing is resampled: an 8-bit source is returned as it
    // is and a deeper one only converted. An image of 100 × 50 points with 200 × 100 pixels goes
    // to the resizer even at scale 1.
    if (source.width() == w && source.height() == h) {
        if (source.format() == eightBit) return source;
        auto converted = platform::convertPixelFormat(source, eightBit);
        if (!converted) return std::nullopt;
        return std::move(*converted);
    }
    auto resized = platform::resizePicture(source, w, h, 8);
    if (!resized) return std::nullopt;
    return std::move(*resized);
}

std::optional<FittedImage> encodeImageToFit(const AttachmentImage& image) {
    // An image that cannot be drawn at full size, for example because it exceeds the pixel limit,
    // ends here; the smaller steps are not tried.
    const auto full = rasterizeImage(image, 1);
    if (!full) return std::nullopt;
    // The encoder gives up as soon as the PNG passes the limit: a large screenshot's PNG
    // often does, and the rest of its encoding would be wasted.
    platform::EncodeOptions pngOptions;
    // Reaching the limit is no failure of the whole: without a PNG that fits, control falls
    // through to the JPEG steps.
    pngOptions.maxBytes = attachmentByteLimit;
    if (auto png = platform::ImageDestination::encode(*full, platform::ImageFormat::png, pngOptions);
        png && png->size() <= attachmentByteLimit)
        return FittedImage{std::move(*png), "image/png", std::nullopt};

    const std::string limit = platform::fileStyleByteCount(std::int64_t(attachmentByteLimit));
    for (const double scale : kScaleSteps) {
        // The full-size bitmap is reused for the first step. Later steps each start from the
        // original image, so the losses of one scaling do not add to the next.
        const auto bitmap = scale == 1 ? full : rasterizeImage(image, scale);
        // A step that cannot be drawn, encoded or made small enough leaves its place to the next
        // smaller one.
        if (!bitmap) continue;
        platform::EncodeOptions options;
        // No byte limit is given to the encoder here, so the size is compared after encoding.
        options.quality = kJpegQuality;
        auto jpeg = platform::ImageDestination::encode(*bitmap, platform::ImageFormat::jpeg, options);
        if (!jpeg || jpeg->size() > attachmentByteLimit) continue;
        // Rounded, not truncated: 0.35 × 100 is 34.99… in binary floating point.
        std::string note = scale == 1 ? "recompressed to JPEG to fit " + limit
                                      : "scaled to " + std::to_string(std::lround(scale * 100)) + "% JPEG to fit " + limit;
        return FittedImage{std::move(*jpeg), "image/jpeg", std::move(note)};
    }
    // Even the 15 % JPEG was too large or could not be made.
    return std::nullopt;
}

}  // namespace vt
