// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/DevelopedRGBA16Renderer.h"

#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Export/OFXRenderHook.h"
#include "Develop/Export/PQEncoding.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Platform/Image/Picture.h"
#include "SkiaRaw/Model/OutputProfileColorSpace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace vt {

namespace {

// Develops a source image into 16-bit RGBA in a buffer the caller provides. Size, profile and
// destination are checked first; then one shader runs over bands of rows into a half-float
// scratch, and each row is encoded through the output profile, as PQ, or by plain clamping. An
// optional plug-in then works on the finished pixels, widened to floats with the rows reversed,
// and its result is written back over the same buffer. Failures come back as text, and an empty
// text means success.
std::uint16_t toUnit16(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 65535;
    // Rounds to nearest with halves going up: 0.5 becomes 32767.5 and is stored as 32768.
    return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

}  // namespace

// Tests the limit by dividing, so the product is formed only once it is known to fit the picture
// limit.
std::optional<std::size_t> pbCheckedPixelCount(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return std::nullopt;
    // The 16-bit RGBA buffer is 8 bytes a pixel; beyond the pictures the codecs accept,
    // nothing downstream could use it anyway.
    if (width > platform::kMaxPicturePixels / height) return std::nullopt;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count > std::numeric_limits<std::size_t>::max() / 8) return std::nullopt;
    return count;
}

std::string pbRenderDevelopedRGBA16(const PBDevelopedRenderRequest& request, std::uint16_t* out,
                                    const std::function<void(float)>& progress) {
    // A null source counts as 0 × 0 and is caught by the size check below.
    const int w = request.source ? request.source->width() : 0;
    const int h = request.source ? request.source->height() : 0;
    if (w < 1 || h < 1) return "Empty image";
    const auto count = pbCheckedPixelCount(w, h);
    if (!count) return "Image too large";

    std::shared_ptr<const OutputProfileColorSpace> profile;
    // Without profile bytes this mode falls through to plain clamping, whereas bytes that cannot
    // be read end the render.
    if (request.mode == PBDevelopedOutputMode::profileToSRGB && !request.profile.empty()) {
        profile = OutputProfileColorSpace::fromICC(request.profile);
        if (!profile) return "Unreadable profile";
    }
    if (!out) return "Save failed (no destination)";
    const bool hdr = request.mode == PBDevelopedOutputMode::hdrPQ;

    DevelopShaderBuilder builder;
    builder.src.image = request.source;
    builder.src.tiling = TextureTiling::decal;
    // Output and source have the same size, so no blending between neighbouring pixels is needed.
    builder.src.filter = TextureFilter::nearest;
    const TextureRef mask = request.preserveHighlights ? pbHighlightBaseMask(request.source) : TextureRef{};
    // The mask is bound before the uniforms are set because they need to know whether there is
    // one.
    const bool hasMask = PBSetDevelopMaskChild(builder, mask, Matrix3::identity(), w, h);
    pbSetDevelopUniforms(builder, request.values, hdr, request.preserveHighlights, hasMask, 1.0f);
    const auto shader = DevelopShader::make(builder);
    if (!shader) return "Save failed (shader)";

    const std::size_t width = static_cast<std::size_t>(w);
    std::vector<std::uint16_t> band;
    std::vector<float> floats;
    try {
        // Holds one full band of four halves per pixel and is reused for each band; `floats` holds
        // a single row and is needed only for the profile.
        band.resize(width * kDevelopedBandRows * 4);
        if (profile) floats.resize(width * 4);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    }
    for (int top = 0; top < h; top += kDevelopedBandRows) {
        // The last band may be shorter: a height of 1200 gives 512, 512 and 176 rows.
        const int rows = std::min(h - top, kDevelopedBandRows);
        // The row stride is in bytes, four 2-byte halves per pixel, and `top` tells the kernel
        // which picture row the band starts at.
        const DevelopTarget target{band.data(), w, rows, width * 8, 0, top};
        if (!runDevelopKernel(*shader, target)) return "Save failed (surface)";
        for (int r = 0; r < rows; ++r) {
            const std::uint16_t* in = band.data() + std::size_t(r) * width * 4;
            std::uint16_t* dst = out + (std::size_t(top) + r) * width * 4;
            if (profile) {
                for (std::size_t i = 0; i < width * 4; ++i) floats[i] = halfToFloat(in[i]);
                // Alpha is made opaque before the row is converted in place; the stored alpha is
                // set separately below.
                for (std::size_t x = 0; x < width; ++x) floats[x * 4 + 3] = 1.0f;
                profile->toSRGB(floats.data(), floats.data(), width);
                for (std::size_t x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) dst[x * 4 + c] = toUnit16(floats[x * 4 + c]);
                    dst[x * 4 + 3] = 65535;
                }
            } else if (hdr) {
                for (std::size_t x = 0; x < width; ++x) {
                    const float rgb[3] = {halfToFloat(in[x * 4]), halfToFloat(in[x * 4 + 1]),
                                          halfToFloat(in[x * 4 + 2])};
                    pbLinearRec709ToPQ16(rgb, dst + x * 4);
                    dst[x * 4 + 3] = 65535;
                }
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) dst[x * 4 + c] = toUnit16(halfToFloat(in[x * 4 + c]));
                    dst[x * 4 + 3] = 65535;
                }
            }
        }
        // For a height of 1200 the calls report 0.384, 0.768 and 0.9, which leaves the rest of the
        // range to the plug-in.
        if (progress) progress(std::min(0.9f * float(top + rows) / float(h), 0.95f));
    }

    // The film look is made for display-referred values; an HDR copy goes without it.
    if (request.plugin.empty() || hdr) return {};
    // The plug-in needs the whole picture at once, so unlike the bands this buffer grows with the
    // full pixel count.
    std::vector<float> rgba;
    try {
        rgba.resize(*count * 4);
    } catch (const std::bad_alloc&) {
        return "Out of memory (OFX)";
    }
    const std::size_t rowValues = width * 4;
    for (int r = 0; r < h; ++r) {
        const std::uint16_t* src = out + std::size_t(r) * rowValues;
        // Row 0 lands in the last row, because the plug-in takes its pixels bottom-up.
        float* dst = rgba.data() + std::size_t(h - 1 - r) * rowValues;
        for (std::size_t i = 0; i < rowValues; ++i) dst[i] = float(src[i]) * (1.0f / 65535.0f);
    }
    const std::optional<std::string> error =
        request.render ? request.render(request.plugin, rgba.data(), w, h, request.pluginParams)
                       : pbRenderOFXPlugin(request.plugin, rgba.data(), w, h, request.pluginParams);
    // An error that is present but has no text still counts as a failure and gets a general
    // wording.
    if (error) return "OFX: " + (error->empty() ? std::string("render failed") : *error);
    for (int r = 0; r < h; ++r) {
        // Reverses the rows again to restore top-down order; values the plug-in pushed outside
        // 0..1 are clamped and its alpha is ignored.
        const float* src = rgba.data() + std::size_t(h - 1 - r) * rowValues;
        std::uint16_t* dst = out + std::size_t(r) * rowValues;
        for (std::size_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) dst[x * 4 + c] = toUnit16(src[x * 4 + c]);
            dst[x * 4 + 3] = 65535;
        }
    }
    if (progress) progress(0.97f);
    return {};
}

}  // namespace vt
