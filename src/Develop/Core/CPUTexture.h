// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/PixelMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vt {

enum class PixelFormat { rgba8, rgba16f, rgba32f };

// A CPU bitmap standing in for a GPU texture: RGBA pixels, top row first, rows packed
// (stride width × bytes per pixel), no colour space. Filled by its maker, then shared as
// `std::shared_ptr<const CPUTexture>` and never changed again.
class CPUTexture {
public:
    // A texture whose pixels are unset (the maker writes every one), or null when a side is
    // not above 0 or the memory cannot be had.
    static std::shared_ptr<CPUTexture> make(int width, int height, PixelFormat format);
    // The same with every byte 0 (transparent black), for makers that paint only part of it.
    static std::shared_ptr<CPUTexture> makeZeroed(int width, int height, PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    // A number no other texture of this process has (never 0), for keys that must not
    // mistake a new image at a reused address for an old one.
    std::uint32_t uniqueID() const { return uniqueID_; }
    std::size_t bytesPerPixel() const;
    std::size_t rowBytes() const { return bytesPerPixel() * static_cast<std::size_t>(width_); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    // Typed views for the matching format (uint8_t, uint16_t half bits, float).
    template <class T> T* pixels() { return reinterpret_cast<T*>(bytes_.data()); }
    template <class T> const T* pixels() const { return reinterpret_cast<const T*>(bytes_.data()); }

    // The pixels as RGBA 32-bit floats (8-bit values divided by 255, halves widened exactly).
    // Made on first use and kept with the texture; the texture's own memory for RGBA32F.
    // Null only when that copy cannot be allocated.
    const float* rgbaFloat() const;

    CPUTexture(int width, int height, PixelFormat format, platform::PixelVector<std::uint8_t> bytes);

private:
    int width_;
    int height_;
    PixelFormat format_;
    std::uint32_t uniqueID_;
    platform::PixelVector<std::uint8_t> bytes_;
    mutable std::once_flag widenOnce_;
    mutable std::vector<float> widened_;
};

using TextureRef = std::shared_ptr<const CPUTexture>;

}  // namespace vt
