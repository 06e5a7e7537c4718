// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/DevelopedThumbnail.h"

#include "Develop/Core/DitheredOutput.h"
#include "Develop/Core/PixelConversions.h"
#include "Develop/Export/OFXRenderHook.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Runners/DevelopRunner.h"

#include <vector>

namespace vt {

// Makes a small 8-bit picture of the current develop. The raster is shrunk first, so the develop
// and the plug-in handle only the reduced pixels. The half-float result reaches the picture either
// through the plug-in as floats or directly through the dither, and a plug-in failure falls back
// to the direct way.
platform::Picture pbDevelopedThumbnail(const PBDevelopedThumbnailJob& job,
                                       const std::function<void(const std::string&)>& log) {
    if (!job.raster || job.longEdge <= 0) return {};
    const TextureRef small = pbDownscaleToLongEdge(job.raster, static_cast<float>(job.longEdge));
    if (!small) return {};
    PBDevelopBuffer half;
    int w = 0, h = 0;
    // The GPU develop when there is one, else the CPU develop (same pixels).
    if (!pbDevelopToHalfPixelsGPU(small, job.values, job.preserveHighlights, half, w, h) &&
        !pbDevelopToHalfPixelsCPU(small, job.values, job.preserveHighlights, half, w, h))
        return {};
    if (w <= 0 || h <= 0) return {};
    auto buffer = platform::PictureBuffer::allocate(w, h, platform::PixelFormat::rgba8());
    if (!buffer) return {};
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // Stays false when no plug-in is set or when it fails, so exactly one of the two dither calls
    // fills the buffer.
    bool written = false;
    if (job.plugin && !job.plugin->empty()) {
        std::vector<float> frame(count * 4);
        // The plug-in gets its own flipped float copy, which leaves `half` intact for the
        // fallback.
        pbHalfRGBAToFloatRGBAFlipped(half.data(), w, h, frame.data());
        if (const auto error = pbRenderOFXPlugin(*job.plugin, frame.data(), w, h, job.params)) {
            if (log) log("[OFX] preset thumbnail render '" + *job.plugin + "' failed: " + *error);
        } else {
            pbFloatRGBAToRGBA8Dithered(frame.data(), w, h, buffer->data());
            written = true;
        }
    }
    if (!written) pbHalfRGBAToRGBA8Dithered(half.data(), count, buffer->data(), w);
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

}  // namespace vt
