// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Picture.h"

#include "Platform/Image/PixelMemory.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace vt::platform {

// Makes pixel buffers, freezes them into shared immutable pictures, and compares or copies the
// results. A buffer's size and format are validated here first, then memory is either allocated or
// adopted, and freeze hands that memory to a Picture without copying it. Rows are packed
// throughout, which lets whole pictures be cleared, copied and compared as one block. The buffer
// returned from this check still has no pixels, so its callers must attach them.
Result<PictureBuffer> PictureBuffer::checked(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || !format.isValid()) {
        return Error{EINVAL, "invalid picture size " + std::to_string(width) + "x" + std::to_string(height)};
    }
    // Multiplied in 64 bits because the product can exceed an int: 50000 x 50000 is 2.5 billion.
    if (std::int64_t(width) * std::int64_t(height) > kMaxPicturePixels) {
        return Error{EFBIG, "picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                " pixels exceeds the limit of " + std::to_string(kMaxPicturePixels) + " pixels"};
    }
    PictureBuffer buffer;
    buffer.width_ = width;
    buffer.height_ = height;
    buffer.format_ = format;
    buffer.bytesPerRow_ = std::size_t(width) * std::size_t(format.bytesPerPixel());
    return buffer;
}

Result<PictureBuffer> PictureBuffer::allocate(int width, int height, PixelFormat format) {
    auto buffer = checked(width, height, format);
    if (!buffer) return buffer;
    auto* memory = static_cast<std::uint8_t*>(allocatePixelMemory(buffer->bytesPerRow_ * std::size_t(height)));
    if (!memory) {
        return Error{ENOMEM, "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture"};
    }
    try {
        buffer->pixels_ = std::shared_ptr<std::uint8_t>(memory, [](std::uint8_t* p) { freePixelMemory(p); });
    } catch (const std::bad_alloc&) {
        freePixelMemory(memory);
        return Error{ENOMEM, "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture"};
    }
    return buffer;
}

Result<PictureBuffer> PictureBuffer::allocateZeroed(int width, int height, PixelFormat format) {
    auto buffer = allocate(width, height, format);
    // Runs only after a successful allocation; on failure the error passes through untouched.
    if (buffer) std::memset(buffer->data(), 0, buffer->bytesPerRow_ * std::size_t(height));
    return buffer;
}

// The shared pointer keeps its own deleter, so the pixels need not come from allocatePixelMemory.
// A longer buffer is accepted: 100 x 50 RGBA at 8 bits needs 20000 bytes, and any beyond that are
// ignored.
Result<PictureBuffer> PictureBuffer::adopt(int width, int height, PixelFormat format,
                                           std::shared_ptr<std::uint8_t> pixels, std::size_t bytes) {
    auto buffer = checked(width, height, format);
    if (!buffer) return buffer;
    if (!pixels || bytes < buffer->bytesPerRow_ * std::size_t(height)) {
        return Error{EINVAL, "no pixels of the size of a " + std::to_string(width) + "x" + std::to_string(height) + " picture"};
    }
    buffer->pixels_ = std::move(pixels);
    return buffer;
}

// Callable only on an rvalue, because the pixels move out and leave the buffer with a null pointer
// and zero size. Row pointers taken earlier still reach the now shared pixels and must not be
// written through.
Picture PictureBuffer::freeze(ColorSpace colorSpace) && {
    Picture picture;
    picture.width_ = width_;
    picture.height_ = height_;
    picture.format_ = format_;
    picture.bytesPerRow_ = bytesPerRow_;
    picture.colorSpace_ = std::move(colorSpace);
    picture.pixels_ = std::move(pixels_);
    width_ = height_ = 0;
    return picture;
}

// Stops at the first sample below full alpha, so only an opaque picture with an alpha channel
// costs a complete scan.
bool Picture::isOpaque() const {
    if (isNull() || !format_.hasAlpha()) return true;
    for (int y = 0; y < height_; ++y) {
        if (format_.bitsPerComponent == 8) {
            const std::uint8_t* p = row(y);
            for (int x = 0; x < width_; ++x) {
                // Alpha is the fourth sample of a pixel; three-channel pictures have already
                // returned.
                if (p[4 * x + 3] != 0xFF) return false;
            }
        } else {
            const std::uint16_t* p = row16(y);
            for (int x = 0; x < width_; ++x) {
                if (p[4 * x + 3] != 0xFFFF) return false;
            }
        }
    }
    return true;
}

Picture Picture::withColorSpace(ColorSpace colorSpace) const {
    Picture copy = *this;
    copy.colorSpace_ = std::move(colorSpace);
    return copy;
}

// A null picture has size 0 and therefore fails with EINVAL in allocate. The colour space is not
// carried along, so it has to be given again to freeze.
Result<PictureBuffer> Picture::mutableCopy() const {
    auto buffer = PictureBuffer::allocate(width_, height_, format_);
    if (!buffer) return buffer.error();
    std::memcpy(buffer->data(), data(), bytesPerRow_ * std::size_t(height_));
    return buffer;
}

bool Picture::samePixels(const Picture& other) const {
    if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_) return false;
    // Two null pictures are equal, and a null one never reaches memcmp.
    if (isNull() || other.isNull()) return isNull() == other.isNull();
    return std::memcmp(data(), other.data(), bytesPerRow_ * std::size_t(height_)) == 0;
}

}  // namespace vt::platform
