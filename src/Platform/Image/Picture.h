// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/ColorSpace.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::platform {

// Interleaved samples, R G B [A], 8 or 16 bits each (16-bit samples in native byte order).
// Alpha is straight (not premultiplied).
struct PixelFormat {
    int channels = 4;           // 3 (RGB) or 4 (RGBA)
    int bitsPerComponent = 8;   // 8 or 16

    static constexpr PixelFormat rgb8() { return {3, 8}; }
    static constexpr PixelFormat rgba8() { return {4, 8}; }
    static constexpr PixelFormat rgb16() { return {3, 16}; }
    static constexpr PixelFormat rgba16() { return {4, 16}; }

    bool hasAlpha() const { return channels == 4; }
    int bytesPerComponent() const { return bitsPerComponent / 8; }
    int bytesPerPixel() const { return channels * bytesPerComponent(); }
    bool isValid() const {
        return (channels == 3 || channels == 4) && (bitsPerComponent == 8 || bitsPerComponent == 16);
    }
    bool operator==(const PixelFormat&) const = default;
};

// Decoders refuse pictures larger than this before allocating anything.
inline constexpr std::int64_t kMaxPicturePixels = 500'000'000;

class Picture;

// The writable pixels of a picture being made; `freeze` turns it into a Picture.
class PictureBuffer {
public:
    // Rows are packed (bytes per row = width x bytes per pixel). Fails for sizes of 0 or
    // less, an invalid format, more than kMaxPicturePixels pixels, or when memory runs out.
    // The samples are unset: the maker writes every one (allocateZeroed otherwise).
    static Result<PictureBuffer> allocate(int width, int height, PixelFormat format);
    // The same with every sample 0 (transparent black), for makers that leave parts unwritten.
    static Result<PictureBuffer> allocateZeroed(int width, int height, PixelFormat format);
    // Takes over pixels made elsewhere (packed rows, at least width x height x bytes per
    // pixel bytes from `pixels`), so that a finished buffer becomes a picture without a copy.
    // Fails as allocate does, and for a null or too short buffer.
    static Result<PictureBuffer> adopt(int width, int height, PixelFormat format,
                                       std::shared_ptr<std::uint8_t> pixels, std::size_t bytes);

    // One owner of the writable pixels at a time.
    PictureBuffer(PictureBuffer&&) noexcept = default;
    PictureBuffer& operator=(PictureBuffer&&) noexcept = default;
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* data() { return pixels_.get(); }
    const std::uint8_t* data() const { return pixels_.get(); }
    std::uint8_t* row(int y) { return pixels_.get() + std::size_t(y) * bytesPerRow_; }
    const std::uint8_t* row(int y) const { return pixels_.get() + std::size_t(y) * bytesPerRow_; }
    std::uint16_t* row16(int y) { return reinterpret_cast<std::uint16_t*>(row(y)); }

    Picture freeze(ColorSpace colorSpace) &&;

private:
    PictureBuffer() = default;
    static Result<PictureBuffer> checked(int width, int height, PixelFormat format);
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_;
    std::size_t bytesPerRow_ = 0;
    std::shared_ptr<std::uint8_t> pixels_;
};

// A decoded image: immutable pixels shared between copies, so passing it around is cheap
// and safe across threads. A default-constructed Picture is null.
class Picture {
public:
    Picture() = default;

    bool isNull() const { return pixels_ == nullptr; }
    explicit operator bool() const { return !isNull(); }

    int width() const { return width_; }
    int height() const { return height_; }
    int longSide() const { return width_ > height_ ? width_ : height_; }
    PixelFormat format() const { return format_; }
    int channels() const { return format_.channels; }
    int bitsPerComponent() const { return format_.bitsPerComponent; }
    bool hasAlphaChannel() const { return format_.hasAlpha(); }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const ColorSpace& colorSpace() const { return colorSpace_; }

    const std::uint8_t* data() const { return pixels_.get(); }
    const std::uint8_t* row(int y) const { return data() + std::size_t(y) * bytesPerRow_; }
    const std::uint16_t* row16(int y) const { return reinterpret_cast<const std::uint16_t*>(row(y)); }

    // True when every alpha sample is opaque (or there is no alpha channel).
    bool isOpaque() const;

    // The same pixels under another colour-space tag (no conversion).
    Picture withColorSpace(ColorSpace colorSpace) const;

    // Copies the pixels into a writable buffer (for in-place edits by their owner).
    Result<PictureBuffer> mutableCopy() const;

    // Same size, format and samples (colour space not compared).
    bool samePixels(const Picture& other) const;

private:
    friend class PictureBuffer;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_;
    std::size_t bytesPerRow_ = 0;
    ColorSpace colorSpace_;
    std::shared_ptr<const std::uint8_t> pixels_;
};

}  // namespace vt::platform
