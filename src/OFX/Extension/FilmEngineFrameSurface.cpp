// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Extension/FilmEngineFrameSurface.h"

#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace vt {
namespace {

// Provides a frame surface held in ordinary memory of this process. make checks the size, pads the
// rows and allocates zeroed bytes, which the surface then owns. Its mutex is not recursive, so a
// thread has to unlock before it locks again.
class MemoryFrameSurface final : public FilmEngineFrameSurface {
public:
    MemoryFrameSurface(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> bytes)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(std::move(bytes)) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    std::size_t bytesPerRow() const override { return bytesPerRow_; }
    // The read-only flag makes no difference here: readers exclude each other too, and a busy
    // surface makes the caller wait.
    bool lock(bool) override {
        mutex_.lock();
        return true;
    }
    void unlock(bool) override { mutex_.unlock(); }
    std::uint8_t* baseAddress() override { return bytes_.data(); }

private:
    const int width_;
    const int height_;
    const std::size_t bytesPerRow_;
    std::vector<std::uint8_t> bytes_;
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<FilmEngineFrameSurface> FilmEngineFrameSurface::make(const Properties& properties) {
    if (properties.width < 1 || properties.height < 1 || properties.bytesPerElement < 1) return nullptr;
    const std::size_t row = std::size_t(properties.width) * std::size_t(properties.bytesPerElement);
    // Rounds up to a multiple of 64: 5 pixels of 16 bytes are 80, and (80 + 63) / 64 * 64 gives
    // 128.
    const std::size_t padded = (row + 63) / 64 * 64;
    // Compares by division because padded × height itself could wrap around and pass as a small
    // size.
    if (padded / 64 > std::numeric_limits<std::size_t>::max() / 64 / std::size_t(properties.height)) return nullptr;
    try {
        std::vector<std::uint8_t> bytes(padded * std::size_t(properties.height));
        return std::make_shared<MemoryFrameSurface>(properties.width, properties.height, padded, std::move(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

}  // namespace vt
