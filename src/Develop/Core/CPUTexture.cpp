// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/CPUTexture.h"

#include "Develop/Core/HalfFloat.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace vt {

namespace {

// Allocates packed RGBA pixel buffers in three formats and offers a 32-bit float view of them. The
// factories check the size, reserve the bytes and return null on failure; the constructor gives
// the texture its ID. The maker then fills the buffer through the writable pointers. The float
// view of the two narrower formats is widened on the first request and cached, so the pixels must
// be finished by then: later writes would not reach the cached copy.
std::size_t formatBytes(PixelFormat format) {
    switch (format) {
    case PixelFormat::rgba8: return 4;
    case PixelFormat::rgba16f: return 8;
    case PixelFormat::rgba32f: return 16;
    }
    return 4;
}

std::uint32_t nextUniqueID() {
    static std::atomic<std::uint32_t> counter{0};
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough,
    // since only the number itself has to be unique.
    std::uint32_t id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // After four billion textures the count wraps; 0 stays "no image".
    while (id == 0) id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

}  // namespace

CPUTexture::CPUTexture(int width, int height, PixelFormat format, platform::PixelVector<std::uint8_t> bytes)
    : width_(width), height_(height), format_(format), uniqueID_(nextUniqueID()), bytes_(std::move(bytes)) {}

std::shared_ptr<CPUTexture> CPUTexture::make(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t bpp = formatBytes(format);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // 16 is the largest bytes per pixel, so passing this test means pixels * bpp cannot wrap in
    // any format.
    if (pixels > std::numeric_limits<std::size_t>::max() / 16) return nullptr;
    try {
        platform::PixelVector<std::uint8_t> bytes;
        bytes.resize(pixels * bpp);
        return std::make_shared<CPUTexture>(width, height, format, std::move(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<CPUTexture> CPUTexture::makeZeroed(int width, int height, PixelFormat format) {
    auto texture = make(width, height, format);
    if (texture) std::memset(texture->data(), 0, texture->rowBytes() * static_cast<std::size_t>(height));
    return texture;
}

std::size_t CPUTexture::bytesPerPixel() const { return formatBytes(format_); }

const float* CPUTexture::rgbaFloat() const {
    if (format_ == PixelFormat::rgba32f) return pixels<float>();
    // Concurrent first callers wait here for one fill. A failed allocation returns normally, which
    // uses up the flag, so later calls give null too.
    std::call_once(widenOnce_, [this] {
        const std::size_t values = static_cast<std::size_t>(width_) * height_ * 4;
        try {
            widened_.resize(values);
        } catch (const std::bad_alloc&) {
            return;  // stays empty: the caller gets null
        }
        if (format_ == PixelFormat::rgba16f) {
            const std::uint16_t* src = pixels<std::uint16_t>();
            for (std::size_t i = 0; i < values; ++i) widened_[i] = halfToFloat(src[i]);
        } else {
            const std::uint8_t* src = pixels<std::uint8_t>();
            for (std::size_t i = 0; i < values; ++i) widened_[i] = src[i] / 255.0f;
        }
    });
    return widened_.empty() ? nullptr : widened_.data();
}

}  // namespace vt
