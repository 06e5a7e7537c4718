// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// One decoded raster: an untagged RGBA half image in linear light, alpha 1, with its size
// and the camera facts to show. No image on failure.
struct DecodedRaster {
    TextureRef image;
    int width = 0;
    int height = 0;
    std::string cameraLine;
};

// The decoders the edit view's decode steps call, on the decode queue. The default answers
// through the RAW decode bridge and the platform image reader; tests put in their own.
class RawDecodeBackend {
public:
    virtual ~RawDecodeBackend() = default;

    // The file's largest embedded JPEG, empty when it has none or cannot be read.
    virtual std::vector<std::uint8_t> extractPreview(const std::string& path);
    // A RAW decode through the bridge at half or full size.
    virtual DecodedRaster decodeRaw(const std::string& path, bool halfSize);
    // The platform RAW engine's decode at `scale` (0.5 or 1), with its camera line and, with
    // `denoise`, its noise reduction: the denoise road of the bridge view and the Apple-engine
    // view's decoder.
    virtual DecodedRaster decodeWithPlatformRawEngine(const std::string& path, double scale, bool denoise);
    // The thumbnail the file itself carries (never one made from the image), upright by the
    // file's orientation, at most 2048 pixels on the long side, in linear light; null when the
    // file has none.
    virtual TextureRef embeddedThumbnail(const std::string& path);
    // The file read as an ordinary image (upright, linear sRGB), when the bridge cannot
    // decode it; the camera line is the TIFF make and model.
    virtual DecodedRaster decodeImageFile(const std::string& path);

    static std::shared_ptr<RawDecodeBackend> standard();
};

// Which engine a view decodes through: the RAW decode bridge (with the platform RAW engine
// for denoise), or the platform RAW engine alone (the Apple-engine view).
enum class RawDecodeEngine { bridge, platform };

// A full-size decode through the same decoders as the view's own road: with the platform
// engine, its decode and then the image reader; with the bridge, the bridge and then the image
// reader. With denoise on only the platform engine's noise-reduced decode counts. Null when
// all of them fail.
TextureRef pbDecodeFullSize(RawDecodeBackend& decoders, const std::string& path, RawDecodeEngine engine,
                            bool denoise);

// The long side of a file's own thumbnail shown while the Apple-engine view decodes.
inline constexpr int kEmbeddedThumbnailMaxPixels = 2048;

// Images larger than this are refused by the image-file fallback.
inline constexpr std::int64_t kRawFallbackMaxPixels = 150'000'000;

// An embedded JPEG as a linear-light RGBA half image (`linear` true); when it decodes but
// cannot be converted, the sRGB-encoded 8-bit image (`linear` false); null when it does not
// decode.
TextureRef pbDecodeEmbeddedPreview(const std::vector<std::uint8_t>& jpeg, bool& linear);

}  // namespace vt
