// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawDecodeBackend.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Orientation.h"
#include "Platform/RawFilter/PlatformRawFilter.h"
#include "RawBridge/RawBridge.h"
#include "SkiaRaw/Decode/PlatformRawDecode.h"
#include "SkiaRaw/Decode/RawCameraLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

// Turns a file into a linear-light texture by one of several roads: the RAW bridge, the platform
// RAW engine, the image reader or a picture embedded in the file. Pictures from the image reader
// and embedded ones are first converted to sRGB, then go through linearTexture, which looks up
// each sample's linear half float in a table. A road that fails returns a null image instead of
// throwing an error of its own, and pbDecodeFullSize relies on this to move on to the next
// decoder.
float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Half floats of the linear value of every 8-bit and 16-bit sRGB code.
const std::array<std::uint16_t, 256>& linearHalf8() {
    // Built on the first call and then kept. The language makes this initialisation safe when
    // several bands arrive here at once; the later ones wait for the table.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = floatToHalfNearestEven(srgbToLinear(i / 255.0f));
        return t;
    }();
    return table;
}

const std::vector<std::uint16_t>& linearHalf16() {
    static const auto table = [] {
        // 65536 entries of 2 bytes make 128 KiB, which the vector holds on the heap.
        std::vector<std::uint16_t> t(65536);
        for (int i = 0; i < 65536; ++i) t[i] = floatToHalfNearestEven(srgbToLinear(i / 65535.0f));
        return t;
    }();
    return table;
}

// An sRGB picture (8 or 16 bits, RGB or RGBA) as linear RGBA half with alpha 1.
TextureRef linearTexture(const platform::Picture& srgb) {
    // The output always has four channels, whatever the input has; a failed allocation ends here
    // with null.
    auto out = CPUTexture::make(srgb.width(), srgb.height(), PixelFormat::rgba16f);
    if (!out) return nullptr;
    const int w = srgb.width();
    const int h = srgb.height();
    const int channels = srgb.channels();
    const bool deep = srgb.bitsPerComponent() == 16;
    const std::uint16_t one = floatToHalfNearestEven(1.0f);
    std::uint16_t* dst = out->pixels<std::uint16_t>();
    // Bands of 64 rows, the count rounded up so that a short last band is included: a height of
    // 100 gives 2 bands, rows 0 to 63 and 64 to 99. Each band writes only its own rows, so no lock
    // is needed.
    platform::BandThreadPool::shared().parallelFor((h + 63) / 64, 0, [&](int band) {
        const int end = std::min(h, (band + 1) * 64);
        for (int y = band * 64; y < end; ++y) {
            // The cast comes first so that the whole product is computed in size_t and not in int.
            std::uint16_t* o = dst + static_cast<std::size_t>(y) * w * 4;
            if (deep) {
                const auto& t = linearHalf16();
                const std::uint16_t* in = srgb.row16(y);
                // The input advances by its own channel count and the output by 4, so an alpha
                // sample in the input is stepped over. At least three channels are needed, since
                // in[1] and in[2] are read for every pixel.
                for (int x = 0; x < w; ++x, in += channels, o += 4) {
                    o[0] = t[in[0]];
                    o[1] = t[in[1]];
                    o[2] = t[in[2]];
                    o[3] = one;
                }
            } else {
                const auto& t = linearHalf8();
                const std::uint8_t* in = srgb.row(y);
                for (int x = 0; x < w; ++x, in += channels, o += 4) {
                    o[0] = t[in[0]];
                    o[1] = t[in[1]];
                    o[2] = t[in[2]];
                    o[3] = one;
                }
            }
        }
    });
    return out;
}

// The picture's samples as they are, in RGBA 8-bit (the not-linear road).
TextureRef rgba8Texture(const platform::Picture& picture) {
    // The loop below reads one byte per sample, so any other depth is turned down here.
    if (picture.bitsPerComponent() != 8) return nullptr;
    auto out = CPUTexture::make(picture.width(), picture.height(), PixelFormat::rgba8);
    if (!out) return nullptr;
    // This pointer runs on from one row to the next without a stride, which relies on texture rows
    // being packed at width times 4 bytes.
    std::uint8_t* dst = out->data();
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, in += picture.channels(), dst += 4) {
            dst[0] = in[0];
            dst[1] = in[1];
            dst[2] = in[2];
            dst[3] = 255;
        }
    }
    return out;
}

std::string trimmedLine(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of white space only ends here, before the length is worked out from two valid
    // positions. For " A B " first is 1 and last is 3, which gives 3 characters, "A B".
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::uint8_t> RawDecodeBackend::extractPreview(const std::string& path) {
    std::size_t length = 0;
    std::uint8_t* bytes = rawbridge_extract_preview(path.c_str(), &length);
    std::vector<std::uint8_t> copy;
    // The bytes are copied so that the bridge's buffer can go back to the bridge here and the
    // caller owns plain memory. Without a preview the copy stays empty.
    if (bytes) copy.assign(bytes, bytes + length);
    rawbridge_free_buffer(bytes);
    return copy;
}

DecodedRaster RawDecodeBackend::decodeRaw(const std::string& path, bool halfSize) {
    DecodedRaster out;
    RawBridgeImage* raw = rawbridge_decode(path.c_str(), halfSize ? 1 : 0);
    if (!raw) return out;
    out.image = pbRawImageToSkImage(raw);
    if (out.image) {
        out.width = out.image->width();
        out.height = out.image->height();
    }
    // Filled even when no image could be made. It reads from the bridge image, so it must come
    // before that image is freed.
    out.cameraLine = pbRawCameraLine(*raw);
    rawbridge_free_image(raw);
    return out;
}

DecodedRaster RawDecodeBackend::decodeWithPlatformRawEngine(const std::string& path, double scale, bool denoise) {
    // The true asks for the camera line, which this road always wants.
    return pbDecodeRawWithCoreImage(path, scale, true, denoise);
}

TextureRef RawDecodeBackend::embeddedThumbnail(const std::string& path) {
    const auto jpeg = platform::PlatformRawFilter::embeddedJPEG(path);
    if (jpeg.empty()) return nullptr;
    auto source = platform::ImageSource::fromBytes(std::string(jpeg.begin(), jpeg.end()));
    if (!source.ok()) return nullptr;
    platform::ThumbnailOptions options;
    options.maxPixelSize = kEmbeddedThumbnailMaxPixels;
    // The turn is done below from the RAW file's own orientation; applying one here as well could
    // turn the picture twice.
    options.applyOrientation = false;
    auto picture = source.value().thumbnail(options);
    if (!picture.ok()) return nullptr;
    // The preview carries no orientation of its own: the RAW file's applies.
    int orientation = 1;
    // Unreadable properties, a missing key or a value that is not an integer all leave the
    // orientation at 1, which means no turn.
    if (auto props = platform::ExifReader::imageProperties(path); props.ok()) {
        const auto it = props.value().find(platform::imageproperty::kOrientation);
        if (it != props.value().end()) orientation = static_cast<int>(it->second.asInt().value_or(1));
    }
    // Only 2 to 8 change the picture. A value outside the range, such as 0 or 9, leaves it as it
    // is.
    if (orientation > 1 && orientation <= 8) {
        auto upright = platform::applyOrientation(picture.value(), orientation);
        if (!upright.ok()) return nullptr;
        picture = std::move(upright);
    }
    // Converted at 8 bits, so linearTexture takes its 256-entry table.
    auto srgb = platform::convertToSRGB(picture.value(), 8);
    if (!srgb.ok()) return nullptr;
    return linearTexture(srgb.value());
}

DecodedRaster RawDecodeBackend::decodeImageFile(const std::string& path) {
    DecodedRaster out;
    // Done before the file is opened as an image, so the camera line is returned even when the
    // decode below fails.
    if (auto props = platform::ExifReader::imageProperties(path); props.ok()) {
        std::string make, model;
        const auto tiff = props.value().find(platform::imageproperty::kTIFFDictionary);
        if (tiff != props.value().end()) {
            make = tiff->second[platform::imageproperty::kTIFFMake].stringOr("");
            model = tiff->second[platform::imageproperty::kTIFFModel].stringOr("");
        }
        // Trimming removes the joining space when one part is missing, and leaves an empty line
        // when both are.
        out.cameraLine = trimmedLine(make + " " + model);
    }
    auto source = platform::ImageSource::open(path);
    if (!source.ok()) return out;
    const auto& p = source.value().properties();
    // Checked on the properties, before any pixels are decoded, so an oversized file costs no
    // pixel memory. The product is taken in 64 bits; 15000 by 10000 is exactly the limit and still
    // passes.
    if (static_cast<std::int64_t>(p.pixelWidth) * p.pixelHeight > kRawFallbackMaxPixels) return out;
    auto picture = source.value().decode(true);
    if (!picture.ok()) return out;
    // linearTexture handles only 8 and 16 bits, so every depth other than 16 is brought to 8.
    const int depth = picture.value().bitsPerComponent() == 16 ? 16 : 8;
    auto srgb = platform::convertToSRGB(picture.value(), depth);
    if (!srgb.ok()) return out;
    out.image = linearTexture(srgb.value());
    if (out.image) {
        out.width = out.image->width();
        out.height = out.image->height();
    }
    return out;
}

std::shared_ptr<RawDecodeBackend> RawDecodeBackend::standard() {
    // One instance for all callers. The class has no fields, so sharing it shares no decode state.
    static const auto backend = std::make_shared<RawDecodeBackend>();
    return backend;
}

TextureRef pbDecodeFullSize(RawDecodeBackend& decoders, const std::string& path, RawDecodeEngine engine,
                            bool denoise) {
    TextureRef image;
    if (engine == RawDecodeEngine::platform || denoise)
        image = decoders.decodeWithPlatformRawEngine(path, 1.0, denoise).image;
    // Only the platform engine reduces noise: any other decoder's pixels would be those of
    // the setting the user turned away from.
    if (denoise) return image;
    // The bridge is tried only for its own engine: when the platform engine fails, the image
    // reader comes next.
    if (!image && engine == RawDecodeEngine::bridge) image = decoders.decodeRaw(path, false).image;
    if (!image) image = decoders.decodeImageFile(path).image;
    return image;
}

TextureRef pbDecodeEmbeddedPreview(const std::vector<std::uint8_t>& jpeg, bool& linear) {
    // Set first so that every early return leaves it false; it turns true only together with a
    // linear image.
    linear = false;
    if (jpeg.empty()) return nullptr;
    auto source = platform::ImageSource::fromBytes(std::string(jpeg.begin(), jpeg.end()));
    if (!source.ok()) return nullptr;
    auto picture = source.value().decode(false);
    if (!picture.ok()) return nullptr;
    // Untagged JPEGs count as sRGB.
    if (auto srgb = platform::convertToSRGB(picture.value(), 8); srgb.ok()) {
        if (auto image = linearTexture(srgb.value())) {
            linear = true;
            return image;
        }
    }
    // Reached when the conversion or the linear texture failed. The samples keep their encoding,
    // so linear stays false; a picture that is not 8 bits deep gives null.
    return rgba8Texture(picture.value());
}

}  // namespace vt
