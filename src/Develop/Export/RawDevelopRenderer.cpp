// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/RawDevelopRenderer.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Core/DitheredOutput.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Core/PixelConversions.h"
#include "Develop/Core/DevelopSliders.h"
#include "Develop/Export/OFXRenderHook.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/LUT/CubeLUTCache.h"
#include "Develop/LUT/ReadFileBytes.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/PlatformRawRaster.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "Develop/Textures/ColorWheelValues.h"
#include "Develop/Textures/HSLCurveTexture.h"
#include "Develop/Textures/ToneCurveTexture.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Logging/Log.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>

namespace vt {

namespace {

// Renders one request into a finished picture. The request becomes develop values, the file is
// decoded to half floats, then turned, scaled, straightened and cropped; after the develop, an ICC
// transform and an OpenFX plug-in may change the half pixels before they are narrowed to 8 or 16
// bits. Without a base image or developed pixels the result is an empty picture, while a LUT,
// profile, plug-in or denoise that fails is left out and the render goes on. Pixels travel with
// shared ownership, so later steps can reuse the memory.
constexpr std::int64_t kMaxBasePixels = 150'000'000;

// An lcms2 profile handle is a plain void pointer, so a unique_ptr to void with this deleter can
// own it.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileClose>;

// Curves and LUT are switched on only once their texture exists, so a part that cannot be built
// stays at its default instead of failing the render.
PBAdjustValues buildValues(const PBDevelopedThumbnailRequest& r) {
    PBAdjustValues v;
    v.preserveColors = r.preserveColors;
    v.printSimulation = r.printSimulation;
    v.cmykSimulation = r.cmykSimulation;

    const std::size_t count = r.toneCurve.size();
    // The values are x, y pairs and at least two points are needed. An odd count drops the whole
    // curve.
    if (count > 3 && count % 2 == 0) {
        const std::size_t n = count / 2;
        std::vector<float> xs(n), ys(n);
        bool bent = false;
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = std::clamp(r.toneCurve[2 * i], 0.0f, 1.0f);
            ys[i] = std::clamp(r.toneCurve[2 * i + 1], 0.0f, 1.0f);
            // A curve whose points all lie within 0.002 of the diagonal counts as straight and
            // gets no LUT: (0.5, 0.501) changes nothing, (0.5, 0.51) switches the curve on.
            if (std::fabs(ys[i] - xs[i]) > 0.002f) bent = true;
        }
        if (bent) {
            v.curveLUT = PBCurveLUTImage(xs.data(), ys.data(), static_cast<int>(n));
            v.curveOn = v.curveLUT != nullptr;
        }
    }
    if (!r.colorWheels.empty()) {
        pbColorWheelsFromValues(r.colorWheels.data(), static_cast<int>(r.colorWheels.size()), v.wheels);
    }
    if (!r.hslCurves.empty()) {
        std::vector<float> table(kHSLTableSize);
        if (pbBakeHSLCurvesTable(r.hslCurves.data(), static_cast<int>(r.hslCurves.size()), table.data())) {
            v.hslLUT = PBHSLCurvesLUTImage(table.data());
            v.hslOn = v.hslLUT != nullptr;
        }
    }
    if (!r.lutPath.empty()) {
        int size = 0;
        TextureRef atlas = PBLoadCubeLUT(r.lutPath, &size);
        // Atlas, size and domain are set together or not at all, so the develop never sees a size
        // without its texture.
        if (atlas && size > 1) {
            v.lutImage = std::move(atlas);
            v.lutSize = size;
            v.lutDomain = r.lutDomain;
        }
    }
    const auto& table = pbDevelopSliderTable();
    // Defaults go in first because a request may carry fewer values than there are sliders. Values
    // beyond the table are ignored.
    for (int i = 0; i < kDevelopSliderCount; ++i) v.values[i] = table[i].defaultValue;
    const std::size_t sliders = std::min<std::size_t>(r.adjustments.size(), kDevelopSliderCount);
    for (std::size_t i = 0; i < sliders; ++i) {
        const float a = r.adjustments[i];
        // NaN selects the default. It needs its own test because clamp would let it through,
        // whereas infinities end at the slider's limits.
        v.values[i] = std::isnan(a) ? table[i].defaultValue : std::clamp(a, table[i].minimum, table[i].maximum);
    }
    return v;
}

// Only an RGB profile that lcms2 reads can describe the developed pixels.
ProfilePtr readOutputProfile(const std::string& path) {
    if (path.empty()) return nullptr;
    auto bytes = pbReadFileBytes(path);
    if (!bytes || bytes->size() < 132) return nullptr;
    // lcms2 makes its own copy of the block, so the profile stays usable after `bytes` is gone.
    ProfilePtr profile(cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;
    return profile;
}

// The standard sRGB decoding curve, with its straight part near black; 0.5 becomes about 0.214.
float srgbToLinear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Any image file the image I/O reads, upright by its own orientation, as linear sRGB halves.
TextureRef decodeWithImageIO(const std::filesystem::path& path, std::int64_t longEdge) {
    auto source = platform::ImageSource::open(path);
    if (!source) return nullptr;
    const auto& props = source->properties();
    const double w = props.pixelWidth, h = props.pixelHeight;
    // The pixel budget is four times the square of the long edge, up to kMaxBasePixels. A long
    // edge of 1000 allows 4,000,000 pixels.
    const double limit = std::min<double>(4.0 * double(longEdge) * double(longEdge), kMaxBasePixels);
    Result<platform::Picture> picture = Error{EINVAL, "not decoded"};
    if (w > 0 && h > 0 && w * h > limit) {
        platform::ThumbnailOptions options;
        // Both sides shrink by the square root of the area ratio. With that budget a 6000 × 4000
        // file is scaled by about 0.408, which asks for 2449 pixels on the longer side.
        options.maxPixelSize = static_cast<int>(
            std::max(64.0, std::floor(std::sqrt(limit / (w * h)) * std::max(w, h))));
        options.applyOrientation = true;
        picture = source->thumbnail(options);
    }
    // `picture` starts out as an error, so this one test covers both a file within the budget and
    // a thumbnail that failed.
    if (!picture) picture = source->decode(true);
    if (!picture) return nullptr;
    // Checked again on the decoded size, since a full decode after a failed thumbnail has not been
    // limited. The product is taken in 64 bits.
    if (std::int64_t(picture->width()) * picture->height() > kMaxBasePixels) return nullptr;
    auto srgb = platform::convertToSRGB(*picture, 16);
    if (!srgb) return nullptr;
    const int pw = srgb->width(), ph = srgb->height(), channels = srgb->channels();
    auto texture = CPUTexture::make(pw, ph, PixelFormat::rgba16f);
    if (!texture) return nullptr;
    std::uint16_t* out = texture->pixels<std::uint16_t>();
    for (int y = 0; y < ph; ++y) {
        const std::uint16_t* row = srgb->row16(y);
        for (int x = 0; x < pw; ++x) {
            std::uint16_t* p = out + (std::size_t(y) * pw + x) * 4;
            const float alpha = channels == 4 ? row[x * 4 + 3] / 65535.0f : 1.0f;
            // Alpha multiplies the value after it has been made linear, because coverage scales
            // light and not sRGB codes. The texture therefore holds premultiplied colour.
            for (int c = 0; c < 3; ++c) p[c] = pbFloatToHalf(srgbToLinear(row[x * channels + c] / 65535.0f) * alpha);
            p[3] = pbFloatToHalf(alpha);
        }
    }
    return texture;
}

// The editor develops a denoised photo from the platform RAW engine's noise-reduced decode:
// so does this, at half size when that still reaches the long edge asked for.
TextureRef decodeDenoised(const std::string& path, std::int64_t longEdge) {
    // With a long edge of 2000, a half-size decode 3000 pixels long is returned at once. With 4000
    // the loop goes on to full scale, which is accepted whatever its size. A failure at either
    // scale ends the search.
    for (const double scale : {0.5, 1.0}) {
        auto filter = pbPlatformRawFilter(path, scale, true);
        if (!filter) return nullptr;
        TextureRef image = pbPlatformRawRaster(*filter, kMaxBasePixels);
        if (!image) return nullptr;
        if (scale == 1.0 || std::max(image->width(), image->height()) >= longEdge) return image;
    }
    return nullptr;
}

TextureRef decodeBase(const PBDevelopedThumbnailRequest& r) {
    const std::string path = r.url.string();
    if (r.denoise) {
        if (TextureRef image = decodeDenoised(path, r.longEdge)) return image;
        VT_LOG("[PBRawDevelopRenderer] denoise: the platform RAW engine could not decode " + path +
               "; developing without noise reduction");
    }
    TextureRef image;
    // EXIF orientations 2 to 8 turn or mirror the photo; 1 and values outside the range count as
    // upright.
    const bool upright = r.orientation < 2 || r.orientation > 8;
    // A full size that needs no scaling down goes straight into the half image.
    const auto takeFullSize = [&](int width, int height) {
        // A photo that still has to be turned is taken at full size too, since the direct
        // downscale below serves upright ones only. For an upright photo and a long edge of 2000,
        // 1500 × 1000 gives true and 6000 × 4000 gives false.
        return !upright || !(float(r.longEdge) < float(std::max(width, height)));
    };
    // The result is never larger than the request, so the decode may bin down to it.
    if (RawBridgeImage* raw = pbDecodeRawForLongEdge(path, static_cast<int>(std::min<std::int64_t>(r.longEdge, INT32_MAX)),
                                                     true, takeFullSize, image)) {
        // Already upright: straight to the requested size, without a full-size half image.
        if (!image && upright)
            image = pbDownscaleRgbFloatToLongEdge(raw->pixels, raw->width, raw->height, float(r.longEdge));
        // Covers what is left: the decode did not fill `image`, and the photo is not upright or
        // the direct downscale gave nothing.
        if (!image) image = pbRawImageToSkImage(raw);
        rawbridge_free_image(raw);
    }
    // Reached when the RAW decoder refuses the file or no texture came out of its result.
    if (!image) image = decodeWithImageIO(r.url, r.longEdge);
    return image;
}

void transformToSRGB(cmsHPROFILE profile, std::uint16_t* pixels, std::size_t count) {
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    // Here and at the next return the pixels have not been touched, so a failed set-up leaves the
    // developed colours as they are.
    if (!srgb) return;
    cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_RGBA_HALF_FLT, srgb.get(), TYPE_RGBA_HALF_FLT,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
    if (!transform) return;
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t done = 0; done < count; done += kChunk) {
        // lcms2 takes a 32-bit pixel count; working in chunks of 65,536 keeps `n` within it for a
        // frame of any size. Input and output share one format, so each chunk is converted in
        // place.
        const auto n = static_cast<cmsUInt32Number>(std::min(kChunk, count - done));
        std::uint16_t* p = pixels + done * 4;
        cmsDoTransform(transform, p, p, n);
    }
    cmsDeleteTransform(transform);
    const std::uint16_t one = pbFloatToHalf(1.0f);
    // Every pixel ends up opaque, whatever alpha the transform copied.
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = one;
}

// The plug-in works on a float copy of the frame, and `pixels` is written only after it succeeds.
// If memory runs out or the plug-in fails, the developed picture stays as it was.
void runPlugin(const PBDevelopedThumbnailRequest& r, std::uint16_t* pixels, int w, int h) {
    std::vector<float> frame;
    try {
        frame.resize(std::size_t(w) * h * 4);
    } catch (const std::bad_alloc&) {
        return;
    }
    pbHalfRGBAToFloatRGBAFlipped(pixels, w, h, frame.data());
    if (auto error = pbRenderOFXPlugin(r.ofxPlugin, frame.data(), w, h, r.ofxParams)) {
        VT_LOG("[PBRawDevelopRenderer] OFX '" + r.ofxPlugin + "' failed: " + *error);
        return;
    }
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), w, h, pixels);
}

// The 16-bit output value of every half: NaN and negatives 0, clipped at 1, rounded.
const std::array<std::uint16_t, 65536>& halfTo16BitTable() {
    // Built once, on first use, with one entry for each of the 65,536 half bit patterns, so a
    // conversion is a single lookup. 0x3800 (0.5) maps to 32768 and 0x3C00 (1.0) to 65535.
    static const auto table = [] {
        auto values = std::make_unique<std::array<std::uint16_t, 65536>>();
        for (std::uint32_t h = 0; h < 65536; ++h) {
            const float v = halfToFloat(static_cast<std::uint16_t>(h));
            const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
            (*values)[h] = static_cast<std::uint16_t>(std::floor(clamped * 65535.0f + 0.5f));
        }
        return values;
    }();
    return *table;
}

// Half RGBA to 16-bit RGBA in the same memory (both are 8 bytes a pixel), on every core,
// so that the developed pixels become the picture without a second full-size buffer.
// `pixels` shares ownership of the memory it points to.
platform::Picture makeOutput(std::shared_ptr<std::uint16_t> pixels, int w, int h, std::int64_t longEdge) {
    const std::size_t count = std::size_t(w) * h;
    // The depth follows the requested long edge and not the actual size: a request for 2048 that
    // yields an 800-pixel picture still gets 16 bits.
    if (longEdge < 1024) {
        auto buffer = platform::PictureBuffer::allocate(w, h, platform::PixelFormat::rgba8());
        if (!buffer) return {};
        pbHalfRGBAToRGBA8Dithered(pixels.get(), count, buffer->data(), w);
        return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    }
    constexpr int kBandRows = 32;
    std::uint16_t* const samples = pixels.get();
    const auto& table = halfTo16BitTable();
    // The division rounds up: 100 rows make 4 bands, and the last one is cut to 4 rows by the
    // limit on `count`. Bands do not overlap, so they need no lock.
    platform::BandThreadPool::shared().parallelFor((h + kBandRows - 1) / kBandRows, 0, [&](int band) {
        const std::size_t first = std::size_t(band) * kBandRows * std::size_t(w);
        const std::size_t last = std::min(count, first + std::size_t(kBandRows) * std::size_t(w));
        for (std::size_t i = first; i < last; ++i) {
            std::uint16_t* p = samples + i * 4;
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
            p[3] = 65535;
        }
    });
    // This pointer shares ownership with `pixels` but points to bytes. The raw address was saved
    // in `samples` beforehand because the move empties `pixels`.
    std::shared_ptr<std::uint8_t> bytes(std::move(pixels), reinterpret_cast<std::uint8_t*>(samples));
    auto buffer = platform::PictureBuffer::adopt(w, h, platform::PixelFormat::rgba16(), std::move(bytes),
                                                 count * 4 * sizeof(std::uint16_t));
    if (!buffer) return {};
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// The develop of `image`, over its own pixels when the develop allows it (the renderer
// holds the image alone), else into a buffer of its own: the pixels with their owner.
std::shared_ptr<std::uint16_t> develop(TextureRef image, const PBAdjustValues& values, bool preserveHighlights) {
    // Nothing else holds the image, so its pixels may serve as the develop's target.
    const auto own = image.use_count() == 1 ? std::const_pointer_cast<CPUTexture>(std::move(image)) : nullptr;
    PBDevelopBuffer buffer;
    if (own) {
        const std::optional<DevelopedInto> into = pbDevelopOverImageCPU(own, values, preserveHighlights, buffer);
        if (!into) return nullptr;
        // The result lies in the texture itself, so the returned pointer shares ownership of the
        // texture and keeps it alive.
        if (*into == DevelopedInto::image) return {own, own->pixels<std::uint16_t>()};
    } else {
        int w = 0, h = 0;
        if (!pbDevelopToHalfPixelsCPU(image, values, preserveHighlights, buffer, w, h)) return nullptr;
        image.reset();
    }
    try {
        // The buffer moves into a shared owner, and the pointer is then read from that owner, so
        // the pixels live as long as the returned pointer does.
        auto owner = std::make_shared<PBDevelopBuffer>(std::move(buffer));
        return {owner, owner->data()};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

platform::Picture PBRawDevelopRenderer::newDevelopedThumbnail(const PBDevelopedThumbnailRequest& r) {
    if (r.url.empty() || r.longEdge <= 0) return {};
    const PBAdjustValues values = buildValues(r);
    const ProfilePtr profile = readOutputProfile(r.profileICCPath);

    TextureRef image = decodeBase(r);
    if (!image) return {};
    // Each step works on the result of the one before, so the straightening angle and the crop
    // edges apply to the turned photo. The crop comes after the downscale, which means that a
    // cropped picture can be shorter than the long edge asked for.
    image = pbApplyExifOrientation(image, r.orientation);
    image = pbDownscaleToLongEdge(image, static_cast<float>(r.longEdge));
    image = pbStraightenImage(image, r.straightenDeg);
    image = pbCropImageNormalized(image, r.cropLeft, r.cropTop, r.cropRight, r.cropBottom);

    if (!image) return {};
    // Read now, because the next line gives the image away. Moving it leaves no reference here,
    // which is what lets the develop write over the image's own pixels when nobody else holds it.
    const int w = image->width(), h = image->height();
    std::shared_ptr<std::uint16_t> pixels = develop(std::move(image), values, r.preserveHighlights);
    if (!pixels) return {};

    // The profile step comes first, so a plug-in receives pixels that have already been converted.
    if (profile) transformToSRGB(profile.get(), pixels.get(), std::size_t(w) * h);
    if (!r.ofxPlugin.empty()) runPlugin(r, pixels.get(), w, h);
    return makeOutput(std::move(pixels), w, h, r.longEdge);
}

}  // namespace vt
