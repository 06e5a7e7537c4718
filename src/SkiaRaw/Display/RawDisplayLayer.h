// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// What the edit view's frames are stored in before they reach the screen: 8-bit BGRA, or
// 16-bit float RGBA in extended sRGB ("deep colour").
enum class RawLayerPixelFormat { bgra8, rgba16Float };

// The screen-facing side of the edit view's drawing surface: it takes a request and reports
// what it really does, so that the view only believes what took effect. The widget backs it
// with what its screen offers; tests use a fake.
class RawDisplayLayer {
public:
    virtual ~RawDisplayLayer() = default;
    // Asks for a pixel format; pixelFormat() then reports the one in use.
    virtual void setPixelFormat(RawLayerPixelFormat format) = 0;
    virtual RawLayerPixelFormat pixelFormat() const = 0;
    // Asks for the extended-sRGB colour space (true) or none (false); hasColorSpace() reports
    // whether one is set.
    virtual void setExtendedSRGBColorSpace(bool on) = 0;
    virtual bool hasColorSpace() const = 0;
    // Asks the screen to show values above 1.0 (extended dynamic range).
    virtual void setWantsExtendedDynamicRange(bool on) = 0;
};

}  // namespace vt
