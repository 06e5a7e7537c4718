// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Picture.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace vt::platform {

Result<PictureBuffer> PictureBuffer::allocate(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || !format.isValid()) {
        return Error{EINVAL, "invalid picture size " + std::to_string(width) + "x" + std::to_string(height)};
    }
    if (std::int64_t(width) * std::int64_t(height) > kMaxPicturePixels) {
        return Error{EFBIG, "picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                " pixels exceeds the limit of " + std::to_string(kMaxPicturePixels) + " pixels"};
    }
    PictureBuffer buffer;
    buffer.width_ = width;
    buffer.height_ = height;
    buffer.format_ = format;
    buffer.bytesPerRow_ = std::size_t(width) * std::size_t(format.bytesPerPixel());
    try {
        buffer.pixels_.resize(buffer.bytesPerRow_ * std::size_t(height));
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture"};
    }
    return buffer;
}

Picture PictureBuffer::freeze(ColorSpace colorSpace) && {
    Picture picture;
    picture.width_ = width_;
    picture.height_ = height_;
    picture.format_ = format_;
    picture.bytesPerRow_ = bytesPerRow_;
    picture.colorSpace_ = std::move(colorSpace);
    picture.pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels_));
    width_ = height_ = 0;
    return picture;
}

bool Picture::isOpaque() const {
    if (isNull() || !format_.hasAlpha()) return true;
    for (int y = 0; y < height_; ++y) {
        if (format_.bitsPerComponent == 8) {
            const std::uint8_t* p = row(y);
            for (int x = 0; x < width_; ++x) {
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

Result<PictureBuffer> Picture::mutableCopy() const {
    auto buffer = PictureBuffer::allocate(width_, height_, format_);
    if (!buffer) return buffer.error();
    std::memcpy(buffer->data(), data(), bytesPerRow_ * std::size_t(height_));
    return buffer;
}

bool Picture::samePixels(const Picture& other) const {
    if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_) return false;
    if (isNull() || other.isNull()) return isNull() == other.isNull();
    return std::memcmp(data(), other.data(), bytesPerRow_ * std::size_t(height_)) == 0;
}

}  // namespace vt::platform
