// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Display/RawDisplayLayer.h"

#include <functional>

namespace vt {

// The edit view's layer on a Qt screen. A 16-bit float frame is accepted only on a screen of
// at least 30 bits per pixel; the extended-sRGB colour space and values above 1.0 are never
// available, since X11 gives a window neither. So deep colour and EDR are never active here,
// and the view draws 8-bit sRGB, however the owner asks.
class ScreenDisplayLayer final : public RawDisplayLayer {
public:
    // `screenDepth` reports the bits per pixel of the view's screen (0 when unknown).
    explicit ScreenDisplayLayer(std::function<int()> screenDepth) : screenDepth_(std::move(screenDepth)) {}

    void setPixelFormat(RawLayerPixelFormat format) override;
    RawLayerPixelFormat pixelFormat() const override { return format_; }
    void setExtendedSRGBColorSpace(bool) override { hasColorSpace_ = false; }
    bool hasColorSpace() const override { return hasColorSpace_; }
    void setWantsExtendedDynamicRange(bool) override {}

private:
    std::function<int()> screenDepth_;
    RawLayerPixelFormat format_ = RawLayerPixelFormat::bgra8;
    bool hasColorSpace_ = false;
};

}  // namespace vt
