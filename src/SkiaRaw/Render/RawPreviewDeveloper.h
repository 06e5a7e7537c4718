// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Render/DisplayMipChain.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vt {

class OutputProfileColorSpace;

// What one preview develop is made from.
struct PreviewDevelopRequest {
    DisplayMipChain image;     // the shown image with its halvings
    PBRawRect dst;             // where the whole image is drawn, view points
    PBRawRect clip;            // the visible part of the preview, view points
    float scale = 1;           // device pixels per view point
    PBAdjustValues values;     // measured anchors already in
    bool preserveHighlights = true;
    TextureRef highlightMask;
    float edrHeadroom = 1;
    // Values are declared to be in this profile and converted from it to sRGB for the screen.
    std::shared_ptr<const OutputProfileColorSpace> profile;
    bool deepColor = false;    // half floats out instead of dithered 8-bit
    // 8-bit bytes in the screen's blue, green, red, alpha order where no output profile is
    // set (the profile conversion works in red-first order): drawn without a conversion.
    bool screenByteOrder = false;
};

// A developed region of the frame, in device pixels.
struct PreviewDevelopResult {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> rgba8;    // 8-bit frames
    bool blueFirst = false;             // rgba8 holds blue, green, red, alpha
    std::vector<std::uint16_t> half;    // deep-colour frames
    bool empty() const { return width <= 0 || height <= 0; }
};

// Develops the visible part of the preview on the CPU with the develop kernel, sampling the
// mip level nearest the drawn size. The last result is kept and served again while the
// image, the develop values, the geometry and the output stay the same, so redraws for the
// panel, hovering or the status line do not develop again. Main thread only.
class RawPreviewDeveloper {
public:
    // The developed region, or null when there is nothing to draw or the develop failed.
    const PreviewDevelopResult* develop(const PreviewDevelopRequest& request);
    std::uint64_t developCount() const { return developCount_; }
    // Pixels of the kept result; 0 when nothing is kept.
    std::int64_t keptPixels() const {
        return valid_ && !result_.empty() ? std::int64_t(result_.width) * result_.height : 0;
    }
    void clear();
    // Regions larger than this many device pixels on a side are not developed.
    void setMaxRegionSide(int side) {
        maxRegionSide_ = side;
        clear();
    }

private:
    int maxRegionSide_ = 16384;
    std::vector<std::uint64_t> key_;
    PreviewDevelopResult result_;
    // The half-float pixels of an 8-bit frame on their way to dithering, kept between frames:
    // a slider step develops a frame of the same size again, and fresh buffers of several
    // megabytes would cost each frame their page faults.
    std::vector<std::uint16_t> halfScratch_;
    bool valid_ = false;
    std::uint64_t developCount_ = 0;
};

}  // namespace vt
