// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/ProxyExporter.h"

#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/DitheredOutput.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Export/HEIC10PQWriter.h"
#include "Develop/Export/PQEncoding.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "Platform/Image/ImageDestination.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace vt {

namespace {

// Decodes a RAW file near the wanted size, shrinks it to the long edge, develops it with neutral
// values and writes it either as dithered 8-bit sRGB or as PQ. Each step returns a Failure that is
// empty on success, and the first filled one ends the export. The public method turns exceptions
// into the same form, so clean-up and reporting happen in one place. The written size travels back
// through references that are set only after the file has been written.
constexpr int kBandRows = 512;
constexpr const char* kDecoderName = "LibRaw";

using Failure = std::optional<PBProxyExportError>;

PBProxyExportError fail(int code, std::string message) { return {code, std::move(message)}; }

PBAdjustValues neutralValues() {
    PBAdjustValues values;
    values.preserveColors = true;
    return values;
}

Failure writeSDR(const TextureRef& image, const std::string& toPath, int& writtenW, int& writtenH) {
    PBDevelopBuffer half;
    int w = 0, h = 0;
    // The develop reports the size through `w` and `h`, and the 8-bit buffer and the dither rows
    // below rely on it.
    if (!pbDevelopToHalfPixelsCPU(image, neutralValues(), true, half, w, h) || half.empty()) {
        return fail(3, "Develop (SDR) failed");
    }
    auto buffer = platform::PictureBuffer::allocate(w, h, platform::PixelFormat::rgba8());
    if (!buffer) return fail(3, "Out of memory");
    pbHalfRGBAToRGBA8Dithered(half.data(), std::size_t(w) * h, buffer->data(), w);
    // The temporary takes over the half frame and frees it at the end of this statement, so it is
    // not held in memory while the HEIC is encoded.
    PBDevelopBuffer().swap(half);
    const platform::Picture picture = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    platform::EncodeOptions options;
    options.quality = 0.85;
    options.orientation = 1;
    if (!platform::ImageDestination::write(picture, toPath, platform::ImageFormat::heic, options)) {
        return fail(4, "Writing the HEIC (SDR) failed");
    }
    writtenW = w;
    writtenH = h;
    return std::nullopt;
}

Failure writeHDR(const TextureRef& image, const std::string& toPath, int& writtenW, int& writtenH) {
    const int w = image->width(), h = image->height();
    if (w <= 0 || h <= 0) return fail(3, "Empty image");
    // A pixel takes 8 bytes in 16-bit RGBA, and 2^61 × 8 is 2^64, so below this bound the byte
    // size of the frame fits 64 bits.
    if (std::uint64_t(w) * std::uint64_t(h) >= (std::uint64_t{1} << 61)) return fail(3, "Image too large");
    if (!pbDevelopRuntimeEffect()) return fail(3, "Develop shader not compiled");

    auto output = platform::PictureBuffer::allocate(w, h, platform::PixelFormat::rgba16());
    if (!output) return fail(3, "Out of memory");
    std::vector<std::uint16_t> band;
    try {
        // The working memory depends on the width alone: 4000 pixels across need 4000 × 512 × 4
        // halves, about 16 MB, whatever the height.
        band.resize(std::size_t(w) * kBandRows * 4);
    } catch (const std::bad_alloc&) {
        return fail(3, "Out of memory");
    }

    DevelopShaderBuilder builder;
    // The output has the size of the source, so an identity matrix with nearest sampling reads
    // each pixel at its own place without blending.
    builder.src = {image, TextureTiling::decal, TextureFilter::nearest, Matrix3::identity()};
    const TextureRef mask = pbHighlightBaseMask(image);
    // This has to run before the uniforms are set, because they are told whether a mask was
    // attached.
    const bool hasMask = PBSetDevelopMaskChild(builder, mask, Matrix3::identity(), w, h);
    // Scene-linear Rec.709 out, 1.0 = diffuse white, not clamped above.
    pbSetDevelopUniforms(builder, neutralValues(), true, true, hasMask, 1.0f);
    const auto shader = DevelopShader::make(builder);
    if (!shader) return fail(3, "Develop shader not made");

    // Every band is developed into the same memory and converted before the next one overwrites
    // it. `top` in the target places the band within the whole frame. A height of 1200 gives bands
    // of 512, 512 and 176 rows.
    for (int top = 0; top < h; top += kBandRows) {
        const int rows = std::min(h - top, kBandRows);
        const DevelopTarget target{band.data(), w, rows, std::size_t(w) * 8, 0, top};
        if (!runDevelopKernel(*shader, target)) return fail(3, "Raster surface not made");
        for (int y = 0; y < rows; ++y) {
            const std::uint16_t* in = band.data() + std::size_t(y) * w * 4;
            std::uint16_t* out = output->row16(top + y);
            for (int x = 0; x < w; ++x) {
                const float rgb[3] = {halfToFloat(in[x * 4]), halfToFloat(in[x * 4 + 1]), halfToFloat(in[x * 4 + 2])};
                pbLinearRec709ToPQ16(rgb, out + x * 4);
                out[x * 4 + 3] = 65535;
            }
        }
    }
    std::vector<std::uint16_t>().swap(band);

    const platform::Picture picture = std::move(*output).freeze(platform::ColorSpace::rec2100PQ());
    const Status written = pbWriteHEIC10PQ(picture, toPath, 0.9);
    // A failure here is not final: the platform's own writer gets the same picture and path, and
    // the export fails with code 4 only when that fails too.
    if (!written) {
        VT_LOG("[PBWriteHEIC10PQ] writeHEIF10 failed: " + written.error().message);
        platform::EncodeOptions options;
        options.quality = 0.9;
        options.bitsPerComponent = 10;
        if (!platform::ImageDestination::write(picture, toPath, platform::ImageFormat::heic, options)) {
            return fail(4, "Writing the 10-bit PQ HEIC failed");
        }
    }
    writtenW = w;
    writtenH = h;
    return std::nullopt;
}

Failure exportProxy(const std::filesystem::path& url, const std::string& toPath, std::int64_t longEdge,
                    bool hdrPQ, int& writtenW, int& writtenH) {
    // The decoder takes an int, so larger requests are capped instead of wrapping to a negative
    // size. The caller has already refused values below 1.
    const int edge = static_cast<int>(std::min<std::int64_t>(longEdge, INT_MAX));
    TextureRef image;
    {
        RawBridgeImage* raw = pbDecodeRawForLongEdge(url.string(), edge);
        if (!raw) return fail(2, std::string(kDecoderName) + " cannot decode the file");
        image = pbRawImageToSkImage(raw);
        // Freed before `image` is tested, so a failed conversion releases the decode as well.
        rawbridge_free_image(raw);
    }
    if (!image) return fail(2, "Conversion to F16 failed");
    image = pbDownscaleToLongEdge(image, static_cast<float>(edge));
    if (!image) return fail(3, "Resizing failed");
    return hdrPQ ? writeHDR(image, toPath, writtenW, writtenH) : writeSDR(image, toPath, writtenW, writtenH);
}

}  // namespace

bool PBProxyExporter::exportNeutralProxy(const std::filesystem::path& url, const std::string& toPath,
                                         std::int64_t longEdge, bool hdrPQ, std::int64_t* writtenLongEdge,
                                         PBProxyExportError* error) {
    // Cleared before anything can fail, so that every failing return below leaves 0.
    if (writtenLongEdge) *writtenLongEdge = 0;
    if (url.empty() || longEdge <= 0 || toPath.empty()) {
        if (error) *error = fail(1, "Invalid arguments");
        return false;
    }
    int w = 0, h = 0;
    Failure failure;
    try {
        failure = exportProxy(url, toPath, longEdge, hdrPQ, w, h);
    } catch (const std::bad_alloc&) {
        failure = fail(3, "Out of memory");
    } catch (...) {
        failure = fail(3, "Exporting the proxy failed");
    }
    // Success without a size is turned into a failure, so a caller never gets true with a long
    // edge of 0.
    if (!failure && (w <= 0 || h <= 0)) failure = fail(3, "Exporting the proxy failed");
    if (failure) {
        std::error_code ignored;
        // The overload with an error code does not throw, and its result is ignored because the
        // file may not exist. A file that stood at this path before the call is removed too, even
        // when the decode was what failed.
        std::filesystem::remove(toPath, ignored);
        if (error) *error = *failure;
        return false;
    }
    if (writtenLongEdge) *writtenLongEdge = std::max(w, h);
    return true;
}

}  // namespace vt
